#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QImage;
class QLabel;
class QWidget;

namespace velmaro {

class GuideManager;
class LogoCache;
class Messages;

// The guide's part of the channel menu: the title now on for each channel
// row, asked for once per channel after the rows have been drawn, the logos
// from the player's shared cache, and a panel beside the channel column with
// the focused channel's next programmes.
class MenuGuide : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNextShown = 3;

  // logos may be null: then rows show no logo.
  MenuGuide(GuideManager* guide, LogoCache* logos, QWidget* panelParent, const Messages& texts);

  // The title now on, or empty: nothing known, or not yet asked (then asked
  // on the next turn of the event loop, and titlesArrived follows).
  QString titleFor(const QString& channelName);
  // Shows the channel's programmes in the panel at the given left edge and
  // row top; hidden when the guide knows nothing of it or channelName is empty.
  void showNextFor(const QString& channelName, int left, int top);
  QLabel* panel() const { return panel_; }
  // The channel's logo once it has been fetched and decoded; null until then.
  QImage logoFor(const QString& channelName);

 signals:
  // Titles or logos arrived: rows in view should be drawn again.
  void titlesArrived();

 private:
  void fetch();

  QPointer<GuideManager> guide_;
  const Messages& texts_;
  QLabel* panel_;
  QPointer<LogoCache> logos_;
  QHash<QString, QString> titles_;
  QSet<QString> wanted_;
};

}  // namespace velmaro
