#pragma once

namespace velmaro {

// How long one server call waits to connect and then for its answer. The
// context carries them so that a test can shorten them for a whole run.
struct RequestTimeouts {
  int connectMs = 10000;
  int receiveMs = 10000;
};

}  // namespace velmaro
