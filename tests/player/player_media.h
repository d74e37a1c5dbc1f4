#pragma once

#include "display_fixture.h"

namespace velmaro::test {
// Three HLS channels (red, lime, blue; eight seconds each) and the other test
// files, made for this process.
const TestMedia& playerMedia();
}  // namespace velmaro::test
