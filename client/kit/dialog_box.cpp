/*
 * Builds the white box of a small dialog. Each button closes the box through its navigator with
 * the button's result.
 */
#include "kit/dialog_box.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "kit/app_navigator.h"
#include "kit/gray_button.h"

namespace velmaro {

DialogBox::DialogBox(const QString& objectName, int width, int spacing)
    : box_(new QWidget), layout_(new QVBoxLayout(box_)) {
  box_->setObjectName(objectName);
  box_->setFixedWidth(width);
  box_->setStyleSheet(QStringLiteral("background: white;"));
  layout_->setContentsMargins(20, 20, 20, 20);
  layout_->setSpacing(spacing);
}

QLabel* DialogBox::addText(const QString& text) {
  auto* label = new QLabel(text, box_);
  // Plain text keeps a name containing tags from being rendered as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("font-size: 16px; color: black;"));
  layout_->addWidget(label);
  return label;
}

QPushButton* DialogBox::addButton(const QString& text, const QString& objectName,
                                  const QVariant& result) {
  auto* button = makeGrayButton(text, box_, 260, 40);
  button->setObjectName(objectName);
  layout_->addWidget(button, 0, Qt::AlignHCenter);
  // The lambda captures the box widget rather than this, because the DialogBox object need not
  // outlive the widget it handed over.
  QWidget* box = box_;
  QObject::connect(button, &QPushButton::clicked, box, [box, result] {
    if (auto* n = AppNavigator::of(box)) n->finish(box, result);
  });
  return button;
}

}  // namespace velmaro
