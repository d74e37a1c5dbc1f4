#include "home/home_page.h"

namespace velmaro {

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("homePage"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#homePage { background: black; }"));
}

}  // namespace velmaro
