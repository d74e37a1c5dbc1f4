/*
 * Specialises the shared play-source list for use inside the player. The constructor passes false
 * for signInRequired, so adding needs no account. It also puts up a title bar whose back button
 * closes the screen. Choosing a source goes through _pop. So does saving a changed guide address
 * for the source in use. The row menu gains a guide entry that opens a dialog for one source's
 * guide address.
 */
#include "sources/play_setting_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "model/cipher_text.h"
#include "model/playlist_cache.h"
#include "model/preference_store.h"
#include "sources/source_widgets.h"

namespace velmaro {

PlaySettingPage::PlaySettingPage(AppContext& context, QWidget* parent)
    : PlaySourcePage(context, false, parent) {
  setObjectName(QStringLiteral("playSettingPage"));
  // setUser must run before build, because build loads the sources only when a user is already
  // set.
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
  // false: any stored user counts, not only one this client signed in.
  return storedUser(context_.session(), false);
}

void PlaySettingPage::sourceOpened() { _pop(); }

void PlaySettingPage::_pop() {
  // The bus delivers after this handler returns, so the player hears of the
  // new playlist once this screen is gone.
  context_.events().fire(ChannelListsChangedEvent{});
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
}

QList<PlaySourcePage::MenuEntry> PlaySettingPage::extraMenuEntries() {
  // The key names both the menu text and the button's object name.
  return {{"guide_address", [this](const MyChannelList& source) { _showGuideDialog(source); }}};
}

void PlaySettingPage::_showGuideDialog(const MyChannelList& source) {
  AppNavigator* nav = AppNavigator::of(this);
  // Without a navigator there is nowhere to show the dialog, so nothing happens.
  if (nav == nullptr) return;
  const Messages& texts = context_.messages();
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("guideDialog"));
  box->setFixedWidth(420);
  box->setStyleSheet(
      QStringLiteral("QLabel { color: #333333; font-size: 16px; }"
                     "QPushButton { background: #eeeeee; color: #333333;"
                     " border: none; font-size: 16px; padding: 10px; }"
                     "QPushButton:focus, QPushButton:hover { background: red;"
                     " color: white; }"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  column->addWidget(new QLabel(texts.lookup("guide_address"), box));
  // Prefilled with the address stored for this source's url, which is the key of the guide
  // setting.
  auto* address =
      new QLineEdit(ownGuideAddress(context_.store(), context_.cipher(), source.url), box);
  address->setObjectName(QStringLiteral("guideAddressEdit"));
  address->setPlaceholderText(texts.lookup("guide_address_hint"));
  column->addWidget(address);
  const QString problems = guideProblems(context_.store(), context_.cipher(), source.url);
  // The problems label appears only when the last guide attempt left a reason.
  if (!problems.isEmpty()) {
    auto* reason = new QLabel(texts.lookup("guide_problems") + QLatin1Char('\n') + problems, box);
    reason->setObjectName(QStringLiteral("guideProblems"));
    reason->setWordWrap(true);
    reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reason->setStyleSheet(QStringLiteral("font-size: 13px;"));
    column->addWidget(reason);
  }
  auto* save = new QPushButton(texts.lookup("save"), box);
  save->setObjectName(QStringLiteral("saveGuideAddress"));
  save->setAutoDefault(false);
  column->addWidget(save);
  connect(save, &QPushButton::clicked, this, [this, box, address, url = source.url] {
    // The address before saving, used to tell a real change from saving the same text again.
    const QString before = ownGuideAddress(context_.store(), context_.cipher(), url);
    // A refused address leaves the dialog open.
    if (!setOwnGuideAddress(context_.store(), context_.cipher(), url, address->text())) return;
    if (AppNavigator* n = AppNavigator::of(this)) n->finish(box);
    // The player in use restarts on its source to take the new guide, as
    // when the source is chosen again.
    const bool inUse = PlaylistCache(context_.store(), context_.cipher()).sourceUrl() == url;
    // Example: saving a new address for the source the cache holds restarts the player through
    // _pop. Saving the same address, or any address for another source, only closes the dialog.
    if (inUse && ownGuideAddress(context_.store(), context_.cipher(), url) != before) _pop();
  });
  nav->showDialog(box);
  // Focus goes to the field once the dialog is shown, so typing starts there.
  address->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmaro
