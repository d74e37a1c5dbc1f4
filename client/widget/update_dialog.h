#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace velmaro {

class AppNavigator;

// Tells of a new version and offers its download page; a forced update offers
// ending the application instead of cancelling.
class UpdateDialog : public QWidget {
  Q_OBJECT
 public:
  UpdateDialog(QString updateUrl, int forced, QString updateType);
  ~UpdateDialog() override;

  // Shows the dialog modal over the navigator's top; only its own buttons close it.
  void present(AppNavigator* navigator);

  QPushButton* updateButton() const { return update_; }
  QPushButton* otherButton() const { return other_; }  // exit or cancel
  bool isForced() const { return forced_ == 1; }

  // How the browser is asked to open an address; tests replace it.
  using UrlOpener = bool (*)(const QUrl& url);
  static void setUrlOpener(UrlOpener opener);

 private:
  void _update();
  void _showDownloadNotice();

  QString updateUrl_;
  int forced_;
  QString updateType_;
  QPushButton* update_ = nullptr;
  QPushButton* other_ = nullptr;
  bool closed_ = false;
};

}  // namespace velmaro
