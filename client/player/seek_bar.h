#pragma once

#include <QString>
#include <QWidget>

namespace velmaro {

// The bar over the bottom of the picture while a recording plays: a play or
// pause sign, the programme's title and when it aired, the time played and
// the length, and the played part of the track in the focus red. It keeps
// itself at the bottom of its parent (the player's stage) as that grows.
class SeekBar : public QWidget {
  Q_OBJECT
 public:
  explicit SeekBar(QWidget* stage);

  void setProgramme(const QString& title, const QString& aired);
  // Seconds; a length of 0 draws an empty track.
  void setPosition(double position, double length);
  void setPaused(bool paused);

  QString title() const { return title_; }
  QString aired() const { return aired_; }
  double position() const { return position_; }
  double length() const { return length_; }
  bool paused() const { return paused_; }
  // "m:ss / m:ss", or with hours once the length has them, as drawn.
  QString timesText() const;

  static constexpr int kHeight = 96;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QString title_;
  QString aired_;
  double position_ = 0;
  double length_ = 0;
  bool paused_ = false;
};

}  // namespace velmaro
