/*
 * Builds the version-update dialog: a title, a tip and two buttons, where the second is exit when
 * forced is 1 and cancel otherwise. Update opens the server's address in the context's browser
 * when it parses as an absolute address with a host. Otherwise it stacks a download notice over
 * the dialog through the same navigator, and closing the notice gives the focus back to the update
 * button. Cancel finishes the dialog and emits dismissed. The destructor emits dismissed only if
 * cancel did not already do so.
 */
#include "kit/update_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>

#include "context/app_context.h"
#include "context/event_bus.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/gray_button.h"

namespace velmaro {

UpdateDialog::UpdateDialog(AppContext& context, QString updateUrl, int forced, QString updateType)
    : context_(context),
      updateUrl_(std::move(updateUrl)),
      forced_(forced),
      updateType_(std::move(updateType)) {
  setObjectName(QStringLiteral("UpdateDialog"));
  setFixedWidth(300);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#UpdateDialog { background: white; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(0);
  auto* title = new QLabel(context_.messages().lookup("version_update"), this);
  title->setStyleSheet(QStringLiteral("color: black; font-size: 20px;"));
  auto* tips = new QLabel(context_.messages().lookup("update_tips"), this);
  tips->setWordWrap(true);
  tips->setStyleSheet(QStringLiteral("color: black; font-size: 18px;"));
  update_ = makeGrayButton(context_.messages().lookup("update_now"), this, 260, 44);
  update_->setObjectName(QStringLiteral("update"));
  // Only a value of exactly 1 counts as forced; every other value gives a cancel button.
  if (forced_ == 1) {
    other_ = makeGrayButton(context_.messages().lookup("exit_app"), this, 250, 44);
    other_->setObjectName(QStringLiteral("exit"));
  } else {
    other_ = makeGrayButton(context_.messages().lookup("cancel"), this, 260, 44);
    other_->setObjectName(QStringLiteral("cancel"));
  }
  layout->addWidget(title);
  layout->addSpacing(20);
  layout->addWidget(tips);
  layout->addSpacing(20);
  layout->addWidget(update_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addWidget(other_, 0, Qt::AlignHCenter);

  connect(update_, &QPushButton::clicked, this, [this] { _update(); });
  connect(other_, &QPushButton::clicked, this, [this] {
    if (forced_ == 1) {
      // Nothing is saved or closed first: the store writes through on each set.
      std::_Exit(0);
    }
    // Set before finish, so that the destructor, whenever it runs, does not emit dismissed a
    // second time.
    closed_ = true;
    if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
    emit dismissed();
  });
}

UpdateDialog::~UpdateDialog() {
  if (!closed_) emit dismissed();
}

void UpdateDialog::present(AppNavigator* navigator) {
  navigator->showDialog(this, {.dismissOnOutsideClick = false, .refuseEscape = true});
  // Focus is set after showDialog, so the update button holds it once the dialog is on screen.
  update_->setFocus(Qt::OtherFocusReason);
}

void UpdateDialog::_update() {
  const QUrl url(updateUrl_, QUrl::StrictMode);
  // Example: a bare host name with no scheme is parsed as a path, has no scheme or host, and leads
  // to the notice.
  const bool usable = url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
  // Only web pages: the address comes from the server, and the browser
  // opener hands nothing else to the system.
  if (!usable || !context_.openInBrowser(url)) _showDownloadNotice();
}

void UpdateDialog::_showDownloadNotice() {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav) return;
  // Created without a parent; the navigator shows it as a dialog of its own.
  auto* notice = new QWidget;
  notice->setObjectName(QStringLiteral("downloadNotice"));
  notice->setFixedWidth(300);
  auto* layout = new QVBoxLayout(notice);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(20);
  auto* text = new QLabel(context_.messages().lookup("update_url"), notice);
  text->setWordWrap(true);
  // Mouse selection only, so the text can be copied but takes no keyboard focus.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setStyleSheet(QStringLiteral("color: black; font-size: 16px;"));
  auto* done = makeGrayButton(context_.messages().lookup("done"), notice, 260, 44);
  done->setObjectName(QStringLiteral("done"));
  layout->addWidget(text);
  layout->addWidget(done, 0, Qt::AlignHCenter);
  // The notice is the context, so the connection ends when the notice is deleted.
  connect(done, &QPushButton::clicked, notice, [notice] {
    if (auto* n = AppNavigator::of(notice)) n->finish(notice);
  });
  // Guarded, because the notice can close after the update dialog is gone; the focus returns to
  // the update button only if the dialog still exists.
  QPointer<UpdateDialog> self(this);
  nav->showDialog(notice, {.dismissOnOutsideClick = true, .refuseEscape = false},
                  [self](const QVariant&) {
                    if (self) self->update_->setFocus(Qt::OtherFocusReason);
                  });
  // Focus goes to the notice's only button, so an activation key closes the notice.
  done->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmaro
