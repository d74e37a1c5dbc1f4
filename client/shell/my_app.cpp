#include "shell/my_app.h"

#include <QApplication>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include "context/app_context.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/feedback_overlay.h"
#include "kit/remote_keys.h"
#include "kit/sq_color.h"
#include "model/preference_store.h"

namespace velmaro {

MyApp::MyApp(PreferenceStore& store, const Settings& settings, QWidget* parent)
    : QWidget(parent), context_(store, settings, QLocale::system()) {
  context_.setFilePicker(&systemFilePicker_);
  context_.setScreens(&screens_);
  setObjectName(QStringLiteral("myApp"));
  setWindowTitle(QStringLiteral("Velmaro"));
  // The picture is drawn through OpenGL. A window that gets its first GL view
  // while shown is destroyed and made again by Qt: it flickers and loses the
  // keyboard focus. A hidden GL view from the start makes the window right
  // at once. The offscreen and minimal platforms have no GL to give it.
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
    auto* glHost = new QOpenGLWidget(this);
    glHost->setObjectName(QStringLiteral("glHost"));
    glHost->hide();
  }
  QTimer::singleShot(0, this, &MyApp::_initApp);
}

MyApp::~MyApp() {
  // The overlays are our children; the context must stop pointing at them
  // first. The screens go before the context they use.
  feedback_.reset();
  qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

void MyApp::applyTheme() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette light = QApplication::style()->standardPalette();
  light.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
  light.setColor(QPalette::WindowText, SQColor::color(SQColor::darkGray));
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, SQColor::color(SQColor::darkGray));
  light.setColor(QPalette::Button, SQColor::color(SQColor::lightGray));
  light.setColor(QPalette::ButtonText, SQColor::color(SQColor::darkGray));
  light.setColor(QPalette::Highlight, SQColor::color(SQColor::blue));
  light.setColor(QPalette::HighlightedText, Qt::white);
  light.setColor(QPalette::Link, SQColor::color(SQColor::blue));
  QApplication::setPalette(light);
  qApp->setStyleSheet(remoteStyleSheet());
}

void MyApp::_initApp() {
  startState_ = context_.store().value(keys::checkInState, 0);
  ready_ = true;
  _build();
}

void MyApp::_build() {
  setWindowTitle(QStringLiteral("Velmaro"));
  applyTheme();

  QWidget* first = nullptr;
  if (startState_ == 0) {
    first = screens_.privacy();
  } else if (startState_ == 1) {
    first = screens_.welcome();
  } else {
    first = screens_.launcher();
  }
  navigator_ = new AppNavigator(this);
  navigator_->push(first);
  navigator_->show();
  // Created after the navigator so that they stand above every screen.
  feedback_ = std::make_unique<FeedbackOverlay>(this, context_);
  update();
  emit ready();
}

void MyApp::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), SQColor::color(SQColor::loadingBackground));
}

}  // namespace velmaro
