// GoogleTest entry for player tests that draw: a private Xvfb, a QApplication
// on it, and the test channels made once for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "display_fixture.h"
#include "player_media.h"

namespace velmaro::test {
namespace {
const TestMedia* g_media = nullptr;
}
const TestMedia& playerMedia() { return *g_media; }
}  // namespace velmaro::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery only lists names; no display or media is needed for that.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  velmaro::test::XvfbDisplay display;
  if (!display.running()) {
    fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  display.exportEnvironment();
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(images);
  QTemporaryDir dir;
  const auto media = velmaro::test::TestMedia::make(dir.path(), {"red", "lime", "blue"}, 8);
  if (!media.ok) {
    fprintf(stderr, "ffmpeg could not make the test channels\n");
    return 1;
  }
  velmaro::test::g_media = &media;
  return RUN_ALL_TESTS();
}
