#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <clocale>

#include "kit/remote_keys.h"
#include "model/preference_store.h"
#include "platform/single_instance.h"
#include "platform/wake_lock.h"
#include "shell/my_app.h"

namespace {

void prepareWindow(QWidget& window) {
  window.resize(1280, 720);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
  window.setMinimumSize(1280, 748);
  window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window.setAttribute(Qt::WA_TranslucentBackground);
  window.setWindowTitle(QStringLiteral("Velmaro"));
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The images live in a static library, whose resources are not registered by themselves.
  Q_INIT_RESOURCE(images);
  QCoreApplication::setOrganizationName(QStringLiteral("Velmaro"));
  QCoreApplication::setApplicationName(QStringLiteral("Velmaro"));

  // libmpv parses numbers with the C library and refuses to start under a
  // locale whose decimal separator is not a dot.
  std::setlocale(LC_NUMERIC, "C");

  // Only the one instance ever opens the store: two players writing one store
  // would each overwrite what the other remembers.
  const QString storePath = velmaro::PreferenceStore::defaultPath();
  velmaro::SingleInstance instance(storePath);
  if (!instance.claim()) return 0;
  velmaro::PreferenceStore store(storePath);
  if (!store.isOpen()) {
    // Busy or unreadable, not damaged: it is left as it is for the next start.
    qCritical("Velmaro cannot open its store %s: %s", qUtf8Printable(storePath),
              qUtf8Printable(store.openError()));
    return 1;
  }

  const auto wakeLock = velmaro::WakeLock::acquire(QStringLiteral("Velmaro"),
                                                   QStringLiteral("Playing live television"));

  const velmaro::RemoteKeys remoteKeys;
  velmaro::MyApp shell(store);
  QObject::connect(&instance, &velmaro::SingleInstance::raiseRequested, &shell, [&shell] {
    shell.setWindowState(shell.windowState() & ~Qt::WindowMinimized);
    shell.show();
    shell.raise();
    shell.activateWindow();
  });
  QTimer::singleShot(0, &shell, [&shell] { prepareWindow(shell); });
  return QApplication::exec();
}
