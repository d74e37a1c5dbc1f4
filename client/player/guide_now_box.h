#pragma once

#include <QPointer>
#include <QWidget>

#include "guide/guide_database.h"

class QLabel;

namespace velmaro {

class GuideManager;
class LogoCache;
class Messages;

// Local "hh:mm" of a UTC time.
QString guideClock(qint64 utc);
// "hh:mm–hh:mm" of a programme, local time.
QString guideSpan(const GuideEntry& entry);

// What is on now on the player's channel, above its name box: the title,
// start–end in local time, a thin progress bar and the next title and start;
// and the channel's logo inside the name box, at its left. It follows the
// name box (anchor) in place and visibility, and fills itself in once the
// channel's first picture is on screen (start()), or a moment after it was
// made if no picture comes; the logo whenever the cache has it. Neither the
// guide nor a logo ever delays a zap.
class GuideNowBox : public QWidget {
  Q_OBJECT
 public:
  // logos may be null: then the name box shows no logo.
  GuideNowBox(QLabel* anchor, GuideManager* guide, LogoCache* logos, QString channelName,
              const Messages& texts);

  // Fills in now/next and the logo, once; later guide changes fill it again.
  void start();
  bool hasProgramme() const { return nowNext_.now.has_value(); }
  const NowNext& shown() const { return nowNext_; }
  QString nowText() const;
  QString nextText() const;
  // The logo drawn in the name box; hidden until it has arrived.
  const QLabel* logo() const { return logo_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void fill();
  void follow();
  void showLogo();
  void placeLogo();

  QLabel* anchor_;
  QPointer<GuideManager> guide_;
  QPointer<LogoCache> logos_;
  QString channelName_;
  QString logoAddress_;
  QLabel* logo_;
  const Messages& texts_;
  NowNext nowNext_;
  qint64 now_ = 0;
  bool started_ = false;
};

}  // namespace velmaro
