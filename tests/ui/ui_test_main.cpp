// GoogleTest entry for widget tests on Qt's offscreen platform: no display,
// real widgets, real key and mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <cstdlib>
#include <string>

#include "kit/remote_keys.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string runtimeDir = "/tmp/velmaro-ui-test-XXXXXX";
  if (mkdtemp(runtimeDir.data()) != nullptr) qputenv("XDG_RUNTIME_DIR", runtimeDir.c_str());
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  const velmaro::RemoteKeys remoteKeys;
  app.setStyleSheet(velmaro::remoteStyleSheet());
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (runtimeDir.find("XXXXXX") == std::string::npos) {
    QDir(QString::fromStdString(runtimeDir)).removeRecursively();
  }
  return rc;
}
