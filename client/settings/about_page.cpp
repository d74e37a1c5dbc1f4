/*
 * Builds the About screen on an opaque background painted by paintEvent. It holds a back column,
 * the logo, the name, a version label, and a contact row with an arrow and a rule under it. The
 * back button closes the page through its AppNavigator, and the contact button opens an alert
 * through showAlertText. The version text is filled in one event-loop turn after construction.
 * showAlertText builds a titled message with a red confirm button and hands it to the navigator as
 * a dialog.
 */
#include "settings/about_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/page_icons.h"
#include "kit/remote_keys.h"
#include "kit/sq_color.h"
#include "settings/setting_cell.h"
#include "velmaro/settings.h"

// The images live in a static library, whose resources are only linked in when
// something names them.
static void registerImages() { Q_INIT_RESOURCE(images); }

namespace velmaro {
namespace {

constexpr int kLogoSize = 70;
constexpr int kArrowSize = 18;

// Example: whiteText(18) gives "color: white; font-size: 18px;".
QString whiteText(int px) { return QStringLiteral("color: white; font-size: %1px;").arg(px); }

}  // namespace

// Keeps the text before the first '+': "x.y+z" gives "x.y", and a text without '+' is returned
// whole.
QString AboutPage::versionName(const QString& versionText) {
  return versionText.section(QLatin1Char('+'), 0, 0);
}

AboutPage::AboutPage(AppContext& context) : context_(context) {
  setObjectName(QStringLiteral("AboutPage"));
  // Tells Qt the widget paints every pixel itself, so the background is not cleared first.
  // paintEvent fills the whole rect to keep that true.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  back_ = addBackColumn(this, root, PageIcon::replyArrow, textButtonStyle(16));

  auto* column = new QVBoxLayout;
  column->setContentsMargins(15, 15, 15, 15);
  column->setSpacing(0);
  column->addSpacing(30);
  // Must run before the pixmap below is loaded, or ":/img/logo.png" is not found.
  registerImages();
  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("logo"));
  logo->setPixmap(QPixmap(QStringLiteral(":/img/logo.png"))
                      .scaled(kLogoSize, kLogoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  logo->setFixedSize(kLogoSize, kLogoSize);
  column->addWidget(logo, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  auto* title = new QLabel(QStringLiteral("Velmaro"), this);
  title->setStyleSheet(whiteText(18));
  column->addWidget(title, 0, Qt::AlignHCenter);
  column->addSpacing(5);
  version_ = new QLabel(QStringLiteral("version:"), this);
  version_->setObjectName(QStringLiteral("version"));
  version_->setStyleSheet(whiteText(16));
  column->addWidget(version_, 0, Qt::AlignHCenter);
  column->addSpacing(30);

  auto* contactRow = new QHBoxLayout;
  contact_ = new QPushButton(context_.messages().lookup("contact_us"), this);
  contact_->setObjectName(QStringLiteral("contact"));
  contact_->setStyleSheet(textButtonStyle(16));
  contactRow->addWidget(contact_);
  // The stretch pushes the arrow to the row's right edge.
  contactRow->addStretch(1);
  auto* arrow = new QLabel(this);
  arrow->setPixmap(pageIcon(PageIcon::forwardArrow, SQColor::color(SQColor::gray), kArrowSize)
                       .pixmap(QSize(kArrowSize, kArrowSize), devicePixelRatioF()));
  contactRow->addWidget(arrow);
  column->addLayout(contactRow);
  column->addSpacing(10);
  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(SQColor::css(SQColor::lightGray)));
  column->addWidget(line);
  // The stretch keeps the content at the top. The factor 1 given when adding the column lets it
  // take all the width beside the back column.
  column->addStretch(1);
  root->addLayout(column, 1);

  enableDirectionalFocus(this);
  connect(back_, &QPushButton::clicked, this, [this] {
    // When the page has no navigator above it, the click does nothing.
    if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
  });
  connect(contact_, &QPushButton::clicked, this, [this] {
    showAlertText(this, context_.messages(), context_.messages().lookup("tips_title"),
                  context_.messages().lookup("contact_email"));
  });
  // The version comes from the application's own version information, asked
  // for once; the answer lands only while this screen exists.
  QTimer::singleShot(0, this, [this] {
    version_->setText(QStringLiteral("version:") +
                      versionName(QString::fromStdString(context_.settings().versionName)));
  });
}

void AboutPage::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), SQColor::color(SQColor::loadingBackground));
}

void showAlertText(QWidget* from, const Messages& texts, const QString& title,
                   const QString& message) {
  AppNavigator* nav = AppNavigator::of(from);
  // Without a navigator no alert is built at all.
  if (nav == nullptr) return;
  auto* alert = new QWidget;
  alert->setObjectName(QStringLiteral("alertText"));
  auto* column = new QVBoxLayout(alert);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(0);
  auto* titleLabel = new QLabel(title, alert);
  titleLabel->setStyleSheet(QStringLiteral("color: black; font-size: 20px; font-weight: bold;"));
  column->addWidget(titleLabel);
  column->addSpacing(10);
  auto* messageLabel = new QLabel(message, alert);
  messageLabel->setObjectName(QStringLiteral("message"));
  messageLabel->setWordWrap(true);
  messageLabel->setStyleSheet(QStringLiteral("color: black; font-size: 16px;"));
  column->addWidget(messageLabel);
  column->addSpacing(10);
  auto* confirm = new QPushButton(texts.lookup("confirm"), alert);
  confirm->setObjectName(QStringLiteral("confirm"));
  // Red at rest as well: the one thing to press.
  confirm->setStyleSheet(
      QStringLiteral("QPushButton { background: red; color: white; font-size: 16px; border: none;"
                     " padding: 5px 20px; outline: none; }"));
  column->addWidget(confirm, 0, Qt::AlignRight);
  // The alert is the connection's context, so the connection ends with it. The button closes the
  // alert through the navigator found from the alert itself.
  QObject::connect(confirm, &QPushButton::clicked, alert, [alert] {
    if (AppNavigator* n = AppNavigator::of(alert)) n->finish(alert);
  });
  // A click outside the alert also closes it, and Escape is not refused.
  nav->showDialog(alert, DialogOptions{.dismissOnOutsideClick = true, .refuseEscape = false});
  // Focus goes to confirm only after showDialog has placed the alert.
  confirm->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmaro
