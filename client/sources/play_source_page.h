#pragma once

// The play-source list and the play-source settings inside the player are one
// screen with four differences, which the two subclasses supply: the header
// (user area or title bar), how the signed-in user is read, whether adding
// asks for an account first, and what follows once a chosen source's
// playlist has been cached.

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "context/event_bus.h"
#include "model/channel.h"
#include "model/user.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmaro {

class AppContext;
class Session;

class PlaySourcePage : public QWidget {
  Q_OBJECT
 public:
  const std::optional<User>& user() const { return user_; }
  const QList<MyChannelList>& sources() const { return sources_; }
  QPushButton* addButton() const { return addButton_; }
  // The name button of the source at index, or nullptr.
  QPushButton* sourceButton(qsizetype index) const;
  QPushButton* menuButton(qsizetype index) const;

 protected:
  PlaySourcePage(AppContext& context, bool signInRequired, QWidget* parent = nullptr);

  // Builds the page under header; called once by the subclass constructor
  // after it has read the user. Loads the sources when there is a user.
  void build(QWidget* header);
  void setUser(std::optional<User> user);
  void _getMyChannelLists();

  // No user on the play-source list: the sign-up-or-login prompt.
  virtual void askToSignIn() {}
  // The chosen source's playlist is cached; the page moves on.
  virtual void sourceOpened() = 0;
  // The user changed (signed in, logged out): the header redraws.
  virtual void userChanged() {}
  // Entries a subclass adds under a row's menu, after the shared ones.
  struct MenuEntry {
    const char* key;  // its text in the catalogue, and its object name
    std::function<void(const MyChannelList&)> action;
  };
  virtual QList<MenuEntry> extraMenuEntries() { return {}; }

  void mousePressEvent(QMouseEvent* event) override;

  AppContext& context_;

 private:
  void _add();
  void _open(const MyChannelList& source);
  void _getContentFormUrl(const QString& url, std::function<void(QByteArray)> done);
  bool _getChannels(const QString& url, QByteArray& content);
  void _showMenu(const MyChannelList& source);
  void _edit(const MyChannelList& source);
  void _delete(const MyChannelList& source);
  void _showShareCodeDialog(const MyChannelList& source);
  void _forgetUser();
  void _redraw();

  const bool signInRequired_;
  std::optional<User> user_;
  QList<MyChannelList> sources_;
  QPushButton* addButton_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<QWidget*> rowWidgets_;
  Subscription logOut_;
  Subscription deleteAccount_;
};

// The signed-in user in the store. withClientMarker: only a record that this
// client's own login or sign-up stored counts.
std::optional<User> storedUser(const Session& session, bool withClientMarker);

}  // namespace velmaro
