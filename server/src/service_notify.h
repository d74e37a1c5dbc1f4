#pragma once

#include <string>

namespace velmaro {

// Tells the service manager the server's state ("READY=1", "STOPPING=1",
// "STATUS=..."), as sd_notify does: one datagram to $NOTIFY_SOCKET. Without
// that variable (not started by systemd, or Type=simple) it does nothing.
// Returns false only when the message could not be sent.
bool notifyServiceManager(const std::string& state);

}  // namespace velmaro
