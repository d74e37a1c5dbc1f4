#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velmaro {

class AppContext;

// The first-run consent screen: a dark page that opens the consent dialog
// 300 ms after it is first shown. Agreeing stores start state 1 and replaces
// the page by the play-source list.
class PrivacyPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDialogDelayMs = 300;

  explicit PrivacyPage(AppContext& context, QWidget* parent = nullptr);

  QWidget* dialog() const { return dialog_; }  // the open consent dialog, if any

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _showPrivacyDialog();
  void _openPrivacyPolicy();
  void _disagree();
  void _agree();

  AppContext& context_;
  bool shownOnce_ = false;
  QPointer<QWidget> dialog_;
};

}  // namespace velmaro
