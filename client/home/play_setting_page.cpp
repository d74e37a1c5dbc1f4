#include "home/play_setting_page.h"

#include "app/app_navigator.h"
#include "home/source_widgets.h"
#include "tool/app_context.h"

namespace velmaro {

PlaySettingPage::PlaySettingPage(AppContext& context, QWidget* parent)
    : PlaySourcePage(context, false, parent) {
  setObjectName(QStringLiteral("playSettingPage"));
  setUser(_getUser());
  QWidget* header = makeTitleBar(
      this, context_.messages().lookup("play_setting"),
      [this] {
        if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
      },
      &backButton_);
  build(header);
}

std::optional<User> PlaySettingPage::_getUser() const {
  return storedUser(context_.session(), false);
}

void PlaySettingPage::sourceOpened() { _pop(); }

void PlaySettingPage::_pop() {
  // The bus delivers after this handler returns, so the player hears of the
  // new playlist once this screen is gone.
  context_.events().fire(ChannelListsChangedEvent{});
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
}

}  // namespace velmaro
