#include "home/play_setting_page.h"

#include "app/app_navigator.h"
#include "home/source_widgets.h"
#include "tool/app_context.h"

namespace velmaro {

PlaySettingPage::PlaySettingPage(QWidget* parent) : PlaySourcePage(false, parent) {
  setObjectName(QStringLiteral("playSettingPage"));
  setUser(_getUser());
  QWidget* header = makeTitleBar(
      this, "play_setting",
      [this] {
        if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
      },
      &backButton_);
  build(header);
}

std::optional<User> PlaySettingPage::_getUser() const { return storedUser(false); }

void PlaySettingPage::sourceOpened() { _pop(); }

void PlaySettingPage::_pop() {
  // The bus delivers after this handler returns, so the player hears of the
  // new playlist once this screen is gone.
  AppContext::current().events().fire(ChannelListsChangedEvent{});
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
}

}  // namespace velmaro
