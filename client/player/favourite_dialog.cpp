#include "player/favourite_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/gray_button.h"
#include "kit/remote_keys.h"

namespace velmaro {

void openFavouriteDialog(AppNavigator* navigator, const Messages& texts, bool isFavourite,
                         std::function<void(bool change)> done) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("favouriteDialog"));
  box->setFixedWidth(300);
  box->setStyleSheet(QStringLiteral("background: white;"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(20);
  auto* change = makeGrayButton(
      texts.lookup(isFavourite ? "remove_from_favourites" : "add_to_favourites"), box, 260, 40);
  change->setObjectName(QStringLiteral("favouriteChange"));
  auto* cancel = makeGrayButton(texts.lookup("cancel"), box, 260, 40);
  cancel->setObjectName(QStringLiteral("cancel"));
  layout->addWidget(change, 0, Qt::AlignHCenter);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  QObject::connect(change, &QPushButton::clicked, box, [box] {
    if (auto* n = AppNavigator::of(box)) n->finish(box, true);
  });
  QObject::connect(cancel, &QPushButton::clicked, box, [box] {
    if (auto* n = AppNavigator::of(box)) n->finish(box);
  });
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
