/*
 * A share-code keypad dialog: the constructor builds a heading, a code box and a four-by-three
 * grid of keys, and wires each key's click to _press or _done. _press edits input_ and redraws the
 * box from it. _done checks input_'s verdict and either shows a toast and stays open, or fires
 * ChannelShareCodeEvent and finishes the dialog with the code. open() builds the view and shows it
 * through the navigator of the widget it was called from.
 */
#include "sources/share_add_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "context/event_bus.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"

namespace velmaro {
namespace {

constexpr int kKeyWidth = 70;
constexpr int kKeyHeight = 40;
// The pad is three keys wide, 3 × 70 = 210 px, and the code box gets the same width so it lines up
// with the pad.
constexpr int kPadWidth = 3 * kKeyWidth;
// _press compares each label against this text to tell the erase key from the digit keys.
const QString kErase = QStringLiteral("x");

}  // namespace

ShareAddView::ShareAddView(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("shareAddView"));
  setStyleSheet(QStringLiteral(
      "QPushButton#shareKey { background: #757575; color: white; border: none; border-radius: 0;"
      " font-size: 18px; }"
      "QPushButton#shareKey:focus, QPushButton#shareKey:hover, QPushButton#shareKey:pressed"
      " { background: red; }"
      "QLabel#codeBox { background: #757575; color: white; font-size: 20px; }"
      "QLabel#heading { color: #333333; font-size: 18px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(10);

  auto* heading = new QLabel(context_.messages().lookup("enter_share_code"), this);
  heading->setObjectName(QStringLiteral("heading"));
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);

  codeBox_ = new QLabel(this);
  codeBox_->setObjectName(QStringLiteral("codeBox"));
  codeBox_->setAlignment(Qt::AlignCenter);
  codeBox_->setFixedSize(kPadWidth, kKeyHeight);
  // The box holds the focus when the keypad opens, so that no key is marked
  // yet and the arrow keys lead straight into the pad below it.
  codeBox_->setFocusPolicy(Qt::StrongFocus);
  column->addWidget(codeBox_, 0, Qt::AlignHCenter);

  auto* pad = new QWidget(this);
  pad->setFixedWidth(kPadWidth);
  auto* grid = new QGridLayout(pad);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // The label order fixes each key's grid cell through i / 3 and i % 3. For example, index 9 ("x")
  // lands in row 3, column 0, and index 11 in row 3, column 2.
  const QStringList labels = {QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("3"), QStringLiteral("4"),
                              QStringLiteral("5"), QStringLiteral("6"),
                              QStringLiteral("7"), QStringLiteral("8"),
                              QStringLiteral("9"), kErase,
                              QStringLiteral("0"), context_.messages().lookup("done")};
  for (int i = 0; i < labels.size(); ++i) {
    auto* key = new QPushButton(labels[i], pad);
    key->setObjectName(QStringLiteral("shareKey"));
    key->setFixedSize(kKeyWidth, kKeyHeight);
    key->setFocusPolicy(Qt::StrongFocus);
    key->setAutoDefault(false);
    // The done key's label is a looked-up text, so it is recognised by its last index rather than
    // by comparing its text.
    const bool isDone = i == labels.size() - 1;
    // Each lambda captures its own copy of its label, so a click passes that key's text to _press.
    connect(key, &QPushButton::clicked, this, [this, isDone, label = labels[i]] {
      if (isDone) {
        _done();
      } else {
        _press(label);
      }
    });
    grid->addWidget(key, i / 3, i % 3);
    keys_.append(key);
  }
  column->addWidget(pad, 0, Qt::AlignHCenter);
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(codeBox_);
}

ShareAddView* ShareAddView::open(QWidget* from, AppContext& context) {
  AppNavigator* nav = AppNavigator::of(from);
  // Without a navigator nothing is shown or created, and the caller gets nullptr.
  if (nav == nullptr) return nullptr;
  auto* view = new ShareAddView(context);
  nav->showDialog(view, DialogOptions{.dismissOnOutsideClick = true, .refuseEscape = false});
  return view;
}

void ShareAddView::_press(const QString& label) {
  if (label == kErase) {
    input_.erase();
  } else {
    // Digit labels are one character each, so front() is the whole digit.
    input_.typeDigit(label.front());
  }
  // The box is redrawn from input_.code() after each press, so it shows whatever input_ kept,
  // including after an erase.
  codeBox_->setText(input_.code());
}

void ShareAddView::_done() {
  const ShareCodeInput::Verdict verdict = input_.verdict();
  // Any verdict other than accepted leaves the keypad open with its code, and shows the toast that
  // messageKeyOf picks.
  if (verdict != ShareCodeInput::Verdict::accepted) {
    context_.feedback().showToast(
        context_.messages().lookup(ShareCodeInput::messageKeyOf(verdict)));
    return;
  }
  // The event carries the code before the navigator closes the view, and the same code is passed
  // as the dialog's result.
  context_.events().fire(ChannelShareCodeEvent{input_.code()});
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this, input_.code());
}

}  // namespace velmaro
