#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "context/event_bus.h"
#include "guide/xmltv_reader.h"
#include "model/channel.h"
#include "model/channel_position.h"

namespace velmaro {

class AppContext;
class AppNavigator;
class ChannelNumberBox;
class PlayerSession;

// The programme guide grid laid over the playing picture: the groups on the
// left, the channels of one group down, half-hour slots across, and the
// focused programme's details on top. The player stays where it is under a
// dimmed grid, so Back finds it exactly as it was, still playing.
//
// Everything is painted by this one widget from the rows in view: a row's
// programmes are asked of the guide when it first shows over the time in
// view, and only the rows near the view are kept, so opening it and every
// key cost the same on a group of ten channels or of fifty thousand.
class GuidePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kSlotSeconds = 1800;
  static constexpr qint64 kReachSeconds = 7 * 24 * 3600;  // back and ahead of now

  // Opens on the session's group and channel at the present time.
  GuidePage(AppContext& context, PlayerSession& session);
  ~GuidePage() override;

  // Shows the page as a full-window overlay above the navigator's top (the
  // player), taking the player's keys until it closes.
  void present(AppNavigator* navigator);

  // What the page shows, for tests and benchmarks.
  QString focusArea() const { return focusArea_; }  // "group" or "grid"
  int group() const { return group_; }              // index in the session's menus
  int focusedRow() const { return row_; }
  int topRow() const { return top_; }
  int rowsInView() const;
  qint64 axisStart() const { return axisStart_; }
  qint64 axisEnd() const;
  // The programme focused in the grid; nothing on a row without information there.
  std::optional<GuideProgramme> focusedProgramme() const;
  // The details panel's lines, as drawn.
  QStringList detailsLines() const;
  // Rows whose programmes are held now (bounded however far one scrolls).
  int rowsHeld() const { return static_cast<int>(rows_.size()); }
  ChannelNumberBox* numberBox() const { return numberBox_; }

 signals:
  // A frame was painted (benchmarks time keys to it).
  void painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool focusNextPrevChild(bool) override { return true; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    qint64 from = 0;  // the time its programmes were asked for
    qint64 to = 0;
    QList<GuideProgramme> programmes;
  };

  bool _onKey(int key);
  void _moveAlongTime(int step);
  void _ok();
  void _jumpToNumber(qint64 number);
  void _showDetailsDialog(const GuideProgramme& programme, const QString& channel);
  void _close();
  void selectGroup(int group, int row);
  void keepRowInView();
  void scrollAxisTo(qint64 start);
  // Makes sure rows [first, last] hold their programmes over [from, to).
  void fetch(int first, int last, qint64 from, qint64 to);
  void fetchView();
  const GuideProgramme* programmeAt(int row, qint64 time) const;
  const QList<Channel>& channels() const;
  QString channelName(int row) const;
  qint64 now() const;
  qint64 earliest() const;
  qint64 latest() const;
  qint64 secondsInView() const;
  void paintGroups(QPainter& p);
  void paintDetails(QPainter& p);
  void paintScale(QPainter& p);
  void paintRow(QPainter& p, int row, int y);

  AppContext& context_;
  QPointer<PlayerSession> session_;
  QStringList menus_;
  QList<ChannelList> channelLists_;
  const ChannelPosition playing_;
  const qint64 openedAt_;
  int group_ = 1;
  int row_ = 0;
  int top_ = 0;
  qint64 axisStart_ = 0;
  // Where along the time the focus stands: Up and Down keep it, so the
  // focus runs down the programmes on at that time.
  qint64 focusTime_ = 0;
  QString focusArea_ = QStringLiteral("grid");
  QHash<int, Row> rows_;
  bool closed_ = false;
  QSet<int> pressed_;
  ChannelNumberBox* numberBox_ = nullptr;
  std::vector<Subscription> subscriptions_;
};

}  // namespace velmaro
