#pragma once

#include "sources/play_source_page.h"

namespace velmaro {

// The play-source list inside the player: a title bar instead of the user
// area, the stored user read without the client marker, adding without an
// account prompt, and a chosen source announced by ChannelListsChangedEvent
// after this screen has closed, so that the player restarts on it.
class PlaySettingPage : public PlaySourcePage {
  Q_OBJECT
 public:
  explicit PlaySettingPage(AppContext& context, QWidget* parent = nullptr);

  QPushButton* backButton() const { return backButton_; }

 protected:
  void sourceOpened() override;
  QList<MenuEntry> extraMenuEntries() override;

 private:
  std::optional<User> _getUser() const;
  void _pop();
  // The user's own guide address of a source, and why its guides last
  // failed, where someone who wonders finds it; nothing is shown elsewhere.
  void _showGuideDialog(const MyChannelList& source);

  QPushButton* backButton_ = nullptr;
};

}  // namespace velmaro
