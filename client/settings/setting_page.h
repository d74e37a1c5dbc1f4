#pragma once

#include <QWidget>
#include <optional>

#include "model/user.h"

class QPushButton;

namespace velmaro {

class AppContext;
class Messages;
class SettingCell;

// The settings list: instructions and privacy on the web site, the about
// screen, and the two ways of ending the signed-in state, account deletion
// and log-out, which fire the events the other screens react to.
class SettingPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingPage(AppContext& context);

  SettingCell* cell(const QString& titleKey) const;
  QPushButton* backButton() const { return back_; }
  bool isReady() const { return ready_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _openWebPage(const char* urlKey);
  void _showDeleteAccountDialog();
  void _showLogOutDialog();
  void _showConfirmDialog(const char* questionKey, void (SettingPage::*action)());
  void _logout();
  void _deleteAccount();
  void _close();

  AppContext& context_;
  QPushButton* back_ = nullptr;
  std::optional<User> user_;
  bool ready_ = false;
};

// The question box of the two account actions: title, question, then cancel
// (focused when it opens) and confirm. Closes with true on confirm, false on
// cancel, nothing on a click outside.
class ConfirmDialog : public QWidget {
  Q_OBJECT
 public:
  ConfirmDialog(const Messages& texts, const QString& questionKey, QWidget* parent = nullptr);

  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }

 private:
  QPushButton* cancel_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

}  // namespace velmaro
