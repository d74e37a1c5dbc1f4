/*
 * Builds the frame shared by the account screens and the rows that hold their fields. AccountForm
 * lays out a back column, a scroll area whose content column receives rows and buttons from
 * subclasses in the order they call addField, addWideButton, addEndButton and addColumnStretch,
 * and an empty strip on the right. The back button and scroll area stay hidden until becomeReady.
 * A FieldRow shows its value, masked for hidden text, or a grey "input" placeholder while empty,
 * and edits it through AddTextDialog. _takeSignIn turns a login or sign-up answer into a stored
 * session and a toast and, when the screen is still in its navigator, closes it with the user.
 */
#include "accounts/account_form.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "accounts/account_checks.h"
#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/page_icons.h"
#include "kit/remote_keys.h"
#include "kit/sq_color.h"

namespace velmaro {
namespace {

constexpr int kRightStrip = 60;
constexpr int kRowHeight = 60;
const QChar kMask(0x2022);

// For example "ab😀" is four UTF-16 units but three code points, so it shows three masks.
QString maskOf(const QString& text) {
  // One mask per character as the user sees it, surrogate pairs counted once.
  return QString(text.toUcs4().size(), kMask);
}

// Transparent at rest; the red background is what marks the focused, hovered or pressed icon
// button.
QString iconButtonStyle() {
  return QStringLiteral(
      "QPushButton { background: transparent; border: none; padding: 6px; }"
      "QPushButton:focus, QPushButton:hover, QPushButton:pressed"
      " { background: red; border: none; outline: none; }");
}

}  // namespace

QString greyButtonStyle(int fontPx) {
  return QStringLiteral(
             "QPushButton { background: %1; color: white; font-size: %2px; border: none;"
             " padding: 10px 16px; }"
             "QPushButton:focus, QPushButton:hover, QPushButton:pressed"
             " { background: red; border: none; outline: none; }")
      .arg(SQColor::css(SQColor::gray))
      .arg(fontPx);
}

FieldRow::FieldRow(const Messages& texts, const QString& labelKey, TextForm form, Opens opens,
                   QWidget* parent)
    : QWidget(parent), texts_(texts), form_(form), opens_(opens) {
  // The row takes its label key as object name, so it can be found by that key.
  setObjectName(labelKey);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* label = new QLabel(texts_.lookup(labelKey), this);
  label->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
  row->addWidget(label);
  row->addStretch(1);
  valueLabel_ = new QLabel(this);
  valueLabel_->setObjectName(QStringLiteral("value"));
  row->addWidget(valueLabel_);
  row->addSpacing(10);
  edit_ = new QPushButton(this);
  edit_->setObjectName(QStringLiteral("edit"));
  edit_->setIcon(pageIcon(PageIcon::pencil));
  edit_->setIconSize(QSize(22, 22));
  edit_->setStyleSheet(iconButtonStyle());
  row->addWidget(edit_);
  auto* rowBox = new QWidget(this);
  // A fixed 60-pixel row plus the 1-pixel line below gives every field a height of 61 pixels.
  rowBox->setFixedHeight(kRowHeight);
  rowBox->setLayout(row);
  outer->addWidget(rowBox);

  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(SQColor::css(SQColor::lightGray)));
  outer->addWidget(line);

  connect(edit_, &QPushButton::clicked, this, &FieldRow::_edit);
  // An empty value at construction makes the placeholder show from the start.
  setValue({});
}

void FieldRow::setValue(const QString& value) {
  value_ = value;
  if (value_.isEmpty()) {
    valueLabel_->setText(texts_.lookup("input"));
    valueLabel_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px;").arg(SQColor::css(SQColor::gray)));
  } else {
    // Only the label is masked; value_ keeps the real text that the checks and requests read.
    valueLabel_->setText(form_ == TextForm::hiding ? maskOf(value_) : value_);
    valueLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
  }
}

void FieldRow::_edit() {
  // A withValue row reopens the dialog on its current text, while an empty row, as the password
  // uses, always starts blank, so the hidden text never appears in the editor.
  const QString opening = opens_ == Opens::withValue ? value_ : QString();
  AddTextDialog::open(this, texts_, opening, form_, [this](std::optional<QString> text) {
    // A cancelled dialog (nullopt) leaves the value as it was, whereas an accepted empty text
    // clears it and brings the placeholder back.
    if (text) setValue(*text);
  });
}

AccountForm::AccountForm(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  // paintEvent fills the whole rectangle, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  back_ = addBackColumn(this, root, PageIcon::backArrow, iconButtonStyle());

  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Qt lets a scroll area take the focus, where nothing would draw it: the
  // arrows would stop on an invisible stop. Its rows take the focus instead.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                     " { background: transparent; }"));
  // content_ has no parent until setWidget hands it to the scroll area, which then owns it.
  content_ = new QWidget;
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(0, 10, 0, 10);
  column_->setSpacing(10);
  scroll->setWidget(content_);
  root->addWidget(scroll, 1);
  root->addSpacing(kRightStrip);

  // Until the screen is ready it shows its background alone.
  back_->hide();
  scroll->hide();
  enableDirectionalFocus(this);
  // Closes with an empty result, which callers read as the screen having been left.
  connect(back_, &QPushButton::clicked, this, [this] { close(); });
}

FieldRow* AccountForm::addField(const QString& labelKey, TextForm form, FieldRow::Opens opens) {
  auto* row = new FieldRow(context_.messages(), labelKey, form, opens, content_);
  column_->addWidget(row);
  return row;
}

QPushButton* AccountForm::addWideButton(const QString& textKey) {
  auto* button = new QPushButton(context_.messages().lookup(textKey), content_);
  button->setObjectName(textKey);
  button->setStyleSheet(greyButtonStyle(16));
  // The 20 pixels come on top of the column's 10-pixel spacing, so a wide button sits 30 pixels
  // below the row above it.
  column_->addSpacing(20);
  column_->addWidget(button);
  return button;
}

QPushButton* AccountForm::addEndButton(const QString& textKey, int fontPx) {
  auto* button = new QPushButton(context_.messages().lookup(textKey), content_);
  button->setObjectName(textKey);
  button->setStyleSheet(greyButtonStyle(fontPx));
  auto* line = new QHBoxLayout;
  line->addStretch(1);
  line->addWidget(button);
  column_->addLayout(line);
  return button;
}

void AccountForm::addColumnStretch() { column_->addStretch(1); }

void AccountForm::becomeReady(QWidget* firstFocus) {
  ready_ = true;
  back_->show();
  scroll_->show();
  // A null firstFocus only reveals the screen and leaves the focus where it was.
  if (firstFocus != nullptr) firstFocus->setFocus(Qt::OtherFocusReason);
}

bool AccountForm::isStillShown() const {
  const AppNavigator* nav = AppNavigator::of(this);
  // A form not placed in any navigator counts as not shown.
  return nav != nullptr && nav->contains(this);
}

void AccountForm::close(const QVariant& result) {
  // Without a navigator, close does nothing.
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this, result);
}

void AccountForm::_takeSignIn(AppContext& context, QPointer<AccountForm> screen,
                              const QString& successKey, const CallResult<QString>& result) {
  // A failed call leaves both the store and the screen untouched, and nothing is shown from here.
  if (!result.succeeded()) return;
  // Success is said only once somebody is signed in: an empty or unreadable
  // user is stored nowhere, so the store never holds a user it cannot read.
  const QString& cipherText = result.value;
  // The user is read before anything is stored. Either an unreadable text or a refused signIn ends
  // with "network_error", and in that case no success toast is shown.
  const std::optional<User> user = Session::userOf(context.cipher(), cipherText);
  if (!user || !context.session().signIn(cipherText)) {
    context.feedback().showToast(context.messages().lookup("network_error"));
    return;
  }
  context.feedback().showToast(context.messages().lookup(successKey));
  // screen is a QPointer, so it is null once the widget is destroyed; isStillShown also covers a
  // screen that was popped but is still alive.
  if (screen && screen->isStillShown()) screen->close(QVariant::fromValue(*user));
}

void AccountForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), SQColor::color(SQColor::loadingBackground));
}

void AccountForm::mousePressEvent(QMouseEvent* event) {
  // A click on nothing in particular takes the focus away from every control.
  QWidget* focus = QApplication::focusWidget();
  // Only focus held inside this form is cleared; a control elsewhere, such as an open dialog,
  // keeps its focus.
  if (focus != nullptr && isAncestorOf(focus)) focus->clearFocus();
  // Accepting the event stops the press from reaching the parent widgets.
  event->accept();
}

}  // namespace velmaro
