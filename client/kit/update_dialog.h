#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace velmaro {

class AppContext;
class AppNavigator;

// Tells of a new version and offers its download page; a forced update offers
// ending the application instead of cancelling. The page opens in context's
// browser.
class UpdateDialog : public QWidget {
  Q_OBJECT
 public:
  UpdateDialog(AppContext& context, QString updateUrl, int forced, QString updateType);
  ~UpdateDialog() override;

  // Shows the dialog modal over the navigator's top; only its own buttons close it.
  void present(AppNavigator* navigator);

  QPushButton* updateButton() const { return update_; }
  QPushButton* otherButton() const { return other_; }  // exit or cancel
  bool isForced() const { return forced_ == 1; }

 signals:
  // Closed by its cancel button or gone: whoever opened it takes its keys back.
  void dismissed();

 private:
  void _update();
  void _showDownloadNotice();

  AppContext& context_;
  QString updateUrl_;
  int forced_;
  QString updateType_;
  QPushButton* update_ = nullptr;
  QPushButton* other_ = nullptr;
  bool closed_ = false;
};

}  // namespace velmaro
