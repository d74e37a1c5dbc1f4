/*
 * Gives the placeholder page a light-gray background; WA_StyledBackground makes a plain QWidget
 * paint its style-sheet background.
 */
#include "app/welcome_page.h"

#include "widget/sq_color.h"

namespace velmaro {

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("welcomePage"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#welcomePage { background: %1; }")
                    .arg(SQColor::css(SQColor::lightGray)));
}

}  // namespace velmaro
