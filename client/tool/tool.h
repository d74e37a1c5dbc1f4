#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace velmaro {

struct Settings;

// MD5 of a file's bytes, read in chunks from the event loop so the window
// stays responsive; "" when the file is missing or unreadable. done runs
// later (never inside the call) unless context is destroyed first.
void getFileMd5(const QString& path, QObject* context, std::function<void(QString)> done);

// Whether the account server can be reached: a TCP connection to the host and
// port of the settings' API address, answered within timeoutMs (10 s by default).
void netConnectCheck(const Settings& settings, QObject* context, std::function<void(bool)> done,
                     int timeoutMs = 10000);
// The player's form: the internet is reachable when either the account server
// or the host of the address being played answers, so a stream that plays
// while the account server is down is not reported as offline.
void netConnectCheck(const Settings& settings, const QString& playingUrl, QObject* context,
                     std::function<void(bool)> done, int timeoutMs = 10000);

}  // namespace velmaro
