#include "player/favourite_dialog.h"

#include <QPushButton>

#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/dialog_box.h"
#include "kit/remote_keys.h"

namespace velmaro {

void openFavouriteDialog(AppNavigator* navigator, const Messages& texts, bool isFavourite,
                         std::function<void(bool change)> done) {
  DialogBox dialog(QStringLiteral("favouriteDialog"));
  QWidget* box = dialog.widget();
  auto* change =
      dialog.addButton(texts.lookup(isFavourite ? "remove_from_favourites" : "add_to_favourites"),
                       QStringLiteral("favouriteChange"), true);
  dialog.addButton(texts.lookup("cancel"), QStringLiteral("cancel"));
  // Back closes it on its release, as the menu and player act: closed on the
  // press, the release would reach the menu below and move it too.
  new KeyReleaseHandler(box, {Qt::Key_Back, Qt::Key_Escape}, [box](int) {
    if (auto* n = AppNavigator::of(box)) n->finish(box);
    return true;
  });
  navigator->showDialog(box, {.dismissOnOutsideClick = true, .refuseEscape = true},
                        [done = std::move(done)](const QVariant& result) {
                          if (done) done(result.toBool());
                        });
  change->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmaro
