// GoogleTest entry for the account and settings screens on Qt's offscreen
// platform: real widgets and key events without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "kit/remote_keys.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtimeDir(QDir::tempPath() + QStringLiteral("/velmaro-accounts-XXXXXX"));
  QFile::setPermissions(runtimeDir.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  const velmaro::RemoteKeys remoteKeys;
  app.setStyleSheet(velmaro::remoteStyleSheet());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
