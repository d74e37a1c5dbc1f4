#include "player_media.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace velmaro::test {

const TestMedia& playerMedia() {
  // Made on first use, once per process: tests that play nothing pay nothing.
  static QTemporaryDir dir;
  static const TestMedia media = TestMedia::make(dir.path(), {"red", "lime", "blue"}, 8);
  if (!media.ok) {
    std::fprintf(stderr, "ffmpeg could not make the test channels\n");
    std::exit(1);
  }
  return media;
}

}  // namespace velmaro::test
