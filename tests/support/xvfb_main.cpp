// GoogleTest entry for tests that draw or take real X key events: a private
// Xvfb (xvfb_display.h) and a QApplication on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "support/xvfb_display.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists names; no display is needed for that.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  velmaro::test::XvfbDisplay display;
  if (!display.running()) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  display.exportEnvironment();
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(images);
  return RUN_ALL_TESTS();
}
