#pragma once

#include <QPointer>
#include <QWidget>

#include "guide/guide_database.h"

class QLabel;

namespace velmaro {

class GuideManager;
class Messages;

// Local "hh:mm" of a UTC time.
QString guideClock(qint64 utc);
// "hh:mm–hh:mm" of a programme, local time.
QString guideSpan(const GuideEntry& entry);

// What is on now on the player's channel, under its name box: the title,
// start–end in local time, a thin progress bar and the next title and start.
// It follows the name box (anchor) in place and visibility, and fills itself
// in after the screen has been drawn, so the guide never delays a zap.
class GuideNowBox : public QWidget {
  Q_OBJECT
 public:
  GuideNowBox(QWidget* anchor, GuideManager* guide, QString channelName, const Messages& texts);

  bool hasProgramme() const { return nowNext_.now.has_value(); }
  const NowNext& shown() const { return nowNext_; }
  QString nowText() const;
  QString nextText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void fill();
  void follow();

  QWidget* anchor_;
  QPointer<GuideManager> guide_;
  QString channelName_;
  const Messages& texts_;
  NowNext nowNext_;
  qint64 now_ = 0;
};

}  // namespace velmaro
