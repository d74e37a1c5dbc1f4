/*
 * Shows the privacy consent screen: a page painted in its own background that, the first time it
 * is shown, waits kDialogDelayMs and then opens a dialog over the navigator. The dialog holds a
 * title, a scrolling paragraph with a link to the policy, and Disagree and Agree buttons. It
 * ignores outside clicks and Escape, and Disagree only shows a toast, so Agree is the way out.
 * Agree finishes the dialog, stores checkInState as 1 and, if this page is still on top, replaces
 * it with the welcome screen.
 */
#include "accounts/privacy_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "context/screens.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/sq_color.h"
#include "model/preference_store.h"

namespace velmaro {
namespace {

// Upper bound on the dialog width: a navigator 600 pixels wide gives 520, while one 1280 wide
// gives 640.
constexpr int kDialogWidth = 640;

// HTML-escapes the text before wrapping it in a coloured span, so "a<b" becomes "a&lt;b" and
// message text cannot inject markup.
QString run(const QString& text, QRgb color) {
  return QStringLiteral("<span style=\"color:%1;\">%2</span>")
      .arg(QColor::fromRgba(color).name(), text.toHtmlEscaped());
}

QPushButton* actionButton(const QString& text, QRgb color, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;")
                            .arg(QColor::fromRgba(color).name()));
  return button;
}

}  // namespace

PrivacyPage::PrivacyPage(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("privacyPage"));
  // A plain QWidget subclass paints its style-sheet background only with this attribute; the
  // object-name selector keeps that background off the child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#privacyPage { background: %1; }")
                    .arg(SQColor::css(SQColor::privacyBackground)));
}

void PrivacyPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows, such as coming back to this page, do not open a second dialog.
  if (shownOnce_) return;
  shownOnce_ = true;
  // Because the timer uses this page as its context, a page destroyed during the delay never gets
  // the call.
  QTimer::singleShot(kDialogDelayMs, this, &PrivacyPage::_showPrivacyDialog);
}

void PrivacyPage::_showPrivacyDialog() {
  AppNavigator* nav = AppNavigator::of(this);
  // The page may have left the navigator during the delay, and then no dialog is made.
  if (nav == nullptr || !nav->contains(this)) return;

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("privacyDialog"));
  content->setFixedWidth(std::min(kDialogWidth, nav->width() - 80));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 8);

  auto* title = new QLabel(context_.messages().lookup("privacy"), content);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; color: %1;")
                           .arg(QColor::fromRgba(SQColor::darkGray).name()));
  column->addWidget(title);

  auto* scroll = new QScrollArea(content);
  scroll->setObjectName(QStringLiteral("body"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The body takes half the navigator's height and scrolls within it.
  scroll->setFixedHeight(nav->height() / 2);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget { background: white; }"));
  auto* paragraph = new QLabel(scroll);
  paragraph->setObjectName(QStringLiteral("paragraph"));
  paragraph->setWordWrap(true);
  paragraph->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  paragraph->setContentsMargins(0, 10, 0, 10);
  paragraph->setTextFormat(Qt::RichText);
  paragraph->setStyleSheet(QStringLiteral("font-size: 16px; background: transparent;"));
  // The paragraph is three pieces: the lead text, the link with href "privacy", and the closing
  // text. Each message is escaped before it is inserted.
  paragraph->setText(
      run(context_.messages().lookup("read_privacy"), 0xFF333333) +
      QStringLiteral("<a href=\"privacy\" style=\"color:%1; text-decoration:none;\">%2</a>")
          .arg(QColor::fromRgba(0xFF3688FF).name(),
               context_.messages().lookup("privacy_policy").toHtmlEscaped()) +
      run(context_.messages().lookup("understanding_rights"), 0xFF333333));
  // Keyboard access to the links lets a remote activate them once the paragraph has focus.
  paragraph->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  paragraph->setFocusPolicy(Qt::StrongFocus);
  paragraph->setProperty("remoteFocus", true);
  // The handler ignores the href and opens the URL found under "privacy_url" instead.
  connect(paragraph, &QLabel::linkActivated, this, &PrivacyPage::_openPrivacyPolicy);
  scroll->setWidget(paragraph);
  column->addWidget(scroll);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* disagree = actionButton(context_.messages().lookup("disagree"), 0xFF333333, content);
  disagree->setObjectName(QStringLiteral("disagree"));
  auto* agree = actionButton(context_.messages().lookup("agree"), SQColor::blue, content);
  agree->setObjectName(QStringLiteral("agree"));
  actions->addWidget(disagree);
  actions->addWidget(agree);
  column->addLayout(actions);

  connect(disagree, &QPushButton::clicked, this, &PrivacyPage::_disagree);
  connect(agree, &QPushButton::clicked, this, &PrivacyPage::_agree);

  // Kept so that _agree can finish this dialog.
  dialog_ = content;
  nav->showDialog(content, DialogOptions{.dismissOnOutsideClick = false, .refuseEscape = true});
  // Focus starts on Disagree, so a first press on the remote only shows the toast.
  disagree->setFocus(Qt::OtherFocusReason);
}

void PrivacyPage::_openPrivacyPolicy() {
  // On failure the toast text is the literal "failed", not a message lookup.
  if (!context_.openInBrowser(QUrl(context_.messages().lookup("privacy_url"))))
    context_.feedback().showToast(QStringLiteral("failed"));
}

void PrivacyPage::_disagree() {
  context_.feedback().showToast(context_.messages().lookup("you_need_to_agree"));
}

void PrivacyPage::_agree() {
  AppNavigator* nav = AppNavigator::of(this);
  // The dialog is finished only when one was made.
  if (nav != nullptr && dialog_) nav->finish(dialog_);
  context_.store().set(keys::checkInState, 1);
  // The flag is stored first. The top check keeps a screen pushed above this page in place, in
  // which case the page stays where it is.
  if (nav != nullptr && nav->top() == this) nav->replace(context_.screens().welcome());
}

}  // namespace velmaro
