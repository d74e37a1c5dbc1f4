/*
 * Builders for the shared pieces of the play-source pages. styleSourcePage paints the page and
 * installs one style sheet. The make*Button helpers tag each button with a role property, which
 * that sheet's attribute selectors match to choose its look. makeTitleBar and NameRow compose
 * these buttons with labels into rows that the pages place in their own layouts.
 */
#include "sources/source_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/message.h"
#include "kit/sq_color.h"

namespace velmaro {
namespace {

// This property name must match the [sourceRole="..."] selectors written in sheet(), or no button
// rule applies.
constexpr char kRole[] = "sourceRole";

// The page's own sheet outranks the application's, so the red focus overlay
// is repeated here for every kind of button.
QString sheet() {
  // The %1 below is filled with the grey colour's CSS text and used only by the grey button rule.
  return QStringLiteral(
             "QPushButton[sourceRole=\"grey\"] { background: %1; color: white; border: none;"
             " font-size: 16px; padding: 12px 16px; text-align: left; }"
             "QPushButton[sourceRole=\"text\"] { background: transparent; color: white; border: "
             "none;"
             " font-size: 16px; padding: 6px 10px; }"
             "QPushButton[sourceRole=\"icon\"] { background: transparent; color: white; border: "
             "none;"
             " font-size: 22px; padding: 4px 10px; }"
             "QPushButton[sourceRole=\"grey\"]:focus, QPushButton[sourceRole=\"grey\"]:hover,"
             " QPushButton[sourceRole=\"grey\"]:pressed,"
             " QPushButton[sourceRole=\"text\"]:focus, QPushButton[sourceRole=\"text\"]:hover,"
             " QPushButton[sourceRole=\"text\"]:pressed,"
             " QPushButton[sourceRole=\"icon\"]:focus, QPushButton[sourceRole=\"icon\"]:hover,"
             " QPushButton[sourceRole=\"icon\"]:pressed { background: red; }"
             "QLabel { color: white; }")
      .arg(SQColor::css(SQColor::gray));
}

QPushButton* makeButton(const QString& text, QWidget* parent, const char* role) {
  auto* button = new QPushButton(text, parent);
  // The role is set at creation, before the button is first polished, so the sheet's property
  // selectors apply without restyling it later.
  button->setProperty(kRole, QString::fromLatin1(role));
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

void styleSourcePage(QWidget* page) {
  QPalette palette = page->palette();
  // The Window colour only shows because autofill is switched on.
  palette.setColor(QPalette::Window, SQColor::color(SQColor::loadingBackground));
  page->setPalette(palette);
  page->setAutoFillBackground(true);
  // The sheet is set on the page, so it reaches every button made with the page as an ancestor.
  page->setStyleSheet(sheet());
}

QPushButton* makeGreyButton(const QString& text, QWidget* parent) {
  return makeButton(text, parent, "grey");
}

QPushButton* makeTextButton(const QString& text, QWidget* parent) {
  return makeButton(text, parent, "text");
}

QPushButton* makeIconButton(const QString& glyph, QWidget* parent) {
  return makeButton(glyph, parent, "icon");
}

QWidget* makeTitleBar(QWidget* parent, const QString& title, std::function<void()> onBack,
                      QPushButton** backButton) {
  auto* bar = new QWidget(parent);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  QPushButton* back = makeIconButton(QStringLiteral("\u2190"), bar);
  back->setObjectName(QStringLiteral("backButton"));
  // bar is the connection's context, so onBack stops being called once the bar is destroyed.
  QObject::connect(back, &QPushButton::clicked, bar, std::move(onBack));
  auto* label = new QLabel(title, bar);
  label->setObjectName(QStringLiteral("title"));
  label->setStyleSheet(QStringLiteral("font-size: 20px;"));
  row->addWidget(back);
  row->addWidget(label, 1);
  // backButton is optional; when it is given, the caller receives the arrow button, for example to
  // give it focus.
  if (backButton != nullptr) *backButton = back;
  return bar;
}

// NameRow is not a widget itself; its widgets hang off parent, which owns them. texts_ is kept by
// reference and read again by show(), so it must outlive the row.
NameRow::NameRow(const Messages& texts, QWidget* parent) : texts_(texts) {
  row_ = new QWidget(parent);
  auto* column = new QVBoxLayout(row_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* line = new QHBoxLayout;
  auto* label = new QLabel(texts_.lookup("channel_name"), row_);
  label->setStyleSheet(QStringLiteral("font-size: 16px;"));
  value_ = new QLabel(row_);
  value_->setObjectName(QStringLiteral("nameValue"));
  edit_ = makeIconButton(QStringLiteral("\u270E"), row_);
  edit_->setObjectName(QStringLiteral("editNameButton"));
  line->addWidget(label);
  line->addStretch(1);
  line->addWidget(value_);
  line->addSpacing(10);
  line->addWidget(edit_);
  column->addLayout(line);
  // This one-pixel frame, filled light grey, is the line drawn under the row.
  auto* rule = new QFrame(row_);
  rule->setFixedHeight(1);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(SQColor::css(SQColor::lightGray)));
  column->addWidget(rule);
}

void NameRow::show(const QString& name) {
  const bool empty = name.isEmpty();
  // An empty name shows the looked-up "input" text in grey; any other name shows as given, in
  // white.
  value_->setText(empty ? texts_.lookup("input") : name);
  value_->setStyleSheet(empty ? QStringLiteral("color: grey; font-size: 16px;")
                              : QStringLiteral("color: white; font-size: 16px;"));
}

// This returns the label's text, so it is the placeholder while the name is empty, not an empty
// string.
QString NameRow::shownText() const { return value_->text(); }

}  // namespace velmaro
