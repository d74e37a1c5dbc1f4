#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velmaro {

class AppContext;
class Messages;

// Logo, title and version of the application, and how to reach support.
class AboutPage : public QWidget {
  Q_OBJECT
 public:
  explicit AboutPage(AppContext& context);

  QLabel* versionLabel() const { return version_; }
  QPushButton* contactButton() const { return contact_; }
  QPushButton* backButton() const { return back_; }

  // The version name of a version text "1.2.3+45": "1.2.3".
  static QString versionName(const QString& versionText);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppContext& context_;
  QLabel* version_ = nullptr;
  QPushButton* contact_ = nullptr;
  QPushButton* back_ = nullptr;
};

// A small notice over from's screen: title, message and one confirm button,
// which has the focus. Confirm or a click outside closes it.
void showAlertText(QWidget* from, const Messages& texts, const QString& title,
                   const QString& message);

}  // namespace velmaro
