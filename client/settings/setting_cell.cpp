/*
 * Builds one settings row: a fixed-height horizontal strip with a title text button, a stretch and
 * a forward arrow, and a one-pixel grey line below, all stacked in a margin-free vertical layout.
 * The row's action runs only from the title button's click, so focus and activation both go
 * through that button. textButtonStyle fills the shared sheet with the font size in pixels.
 */
#include "settings/setting_cell.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/message.h"
#include "kit/page_icons.h"
#include "kit/sq_color.h"

namespace velmaro {
namespace {

constexpr int kCellHeight = 60;
constexpr int kSideSpace = 18;
constexpr int kLineIndent = 15;
constexpr int kArrowSize = 18;

}  // namespace

QString textButtonStyle(int fontPx) {
  return QStringLiteral(
             "QPushButton { background: transparent; color: white; font-size: %1px;"
             " border: none; padding: 4px 6px; text-align: left; }"
             "QPushButton:focus, QPushButton:hover, QPushButton:pressed"
             " { background: red; border: none; outline: none; }")
      .arg(fontPx);
}

SettingCell::SettingCell(const Messages& texts, const QString& titleKey,
                         std::function<void()> action, QWidget* parent)
    : QWidget(parent) {
  // The title key doubles as the object name, which is how SettingPage::cell finds a row again
  // through findChild.
  setObjectName(titleKey);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* rowBox = new QWidget(this);
  rowBox->setFixedHeight(kCellHeight);
  auto* row = new QHBoxLayout(rowBox);
  row->setContentsMargins(kSideSpace, 0, kSideSpace, 0);
  title_ = new QPushButton(texts.lookup(titleKey), rowBox);
  title_->setObjectName(QStringLiteral("title"));
  title_->setStyleSheet(textButtonStyle(16));
  row->addWidget(title_);
  row->addStretch(1);
  auto* arrow = new QLabel(rowBox);
  // The pixmap is asked for at the widget's device pixel ratio, so at a ratio of 2 the 18 by 18
  // logical arrow holds 36 by 36 device pixels.
  arrow->setPixmap(pageIcon(PageIcon::forwardArrow, Qt::white, kArrowSize)
                       .pixmap(QSize(kArrowSize, kArrowSize), devicePixelRatioF()));
  row->addWidget(arrow);
  outer->addWidget(rowBox);

  auto* lineBox = new QHBoxLayout;
  lineBox->setContentsMargins(kLineIndent, 0, kLineIndent, 0);
  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(SQColor::css(SQColor::lightGray)));
  lineBox->addWidget(line);
  outer->addLayout(lineBox);

  // The action is moved into the lambda, and an empty std::function is checked first, so a row
  // built without an action does nothing on click.
  connect(title_, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

}  // namespace velmaro
