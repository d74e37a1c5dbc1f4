// GoogleTest entry for widget tests on Qt's offscreen platform: no display,
// real widgets, real key and mouse events, the shell's style.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "kit/remote_keys.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QTemporaryDir makes the folder private (0700), as Qt wants a runtime folder.
  QTemporaryDir runtimeDir(QDir::tempPath() + QStringLiteral("/velmaro-ui-test-XXXXXX"));
  qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  const velmaro::RemoteKeys remoteKeys;
  app.setStyleSheet(velmaro::remoteStyleSheet());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
