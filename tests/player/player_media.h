#pragma once

#include "display_fixture.h"

namespace velmaro::test {
// The channels made by the test entry for this run.
const TestMedia& playerMedia();
}  // namespace velmaro::test
