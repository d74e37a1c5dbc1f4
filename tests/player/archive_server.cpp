/*
 * Serves fixed answers at exact request targets through an HttpTestServer and logs each request
 * made on the routed paths. add stores an answer under the full target, path and query, and routes
 * the target's path to a handler. The handler logs request.target and answers only an exact match,
 * returning 404 otherwise. The mutex guards answers_ and asked_, which the handler and the readers
 * share. hlsPlaylist and joinedSegments build bodies from TestMedia files.
 */
#include "archive_server.h"

#include <httplib.h>

#include <QFile>
#include <algorithm>

#include "display_fixture.h"
#include "support/http_test_server.h"

namespace velmaro::test {

namespace {

const TestMedia::Stream* streamOf(const TestMedia& media, const QString& name) {
  for (const TestMedia::Stream& stream : media.hls)
    if (stream.name == name) return &stream;
  return nullptr;
}

QByteArray fileOf(const TestMedia& media, const QString& relative) {
  QFile file(media.root + QLatin1Char('/') + relative);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Returns an empty string for an unknown stream. Blank lines are dropped. When live, the end and
// playlist-type tags are dropped so the playlist stays open. Each segment line gets "/stream/" in
// front, so olive's seg000.ts becomes /olive/seg000.ts.
std::string hlsPlaylist(const TestMedia& media, const QString& stream, bool live) {
  const TestMedia::Stream* found = streamOf(media, stream);
  if (!found) return {};
  std::string out;
  for (const QByteArray& line : fileOf(media, found->files.first()).split('\n')) {
    if (line.isEmpty()) continue;
    if (live && (line.startsWith("#EXT-X-ENDLIST") || line.startsWith("#EXT-X-PLAYLIST-TYPE")))
      continue;
    if (!line.startsWith('#')) out += "/" + stream.toStdString() + "/";
    out += line.toStdString() + "\n";
  }
  return out;
}

std::string joinedSegments(const TestMedia& media, const QString& stream) {
  const TestMedia::Stream* found = streamOf(media, stream);
  if (!found) return {};
  std::string out;
  // Skips files[0], the playlist, and concatenates the segments in the name order make listed
  // them.
  for (const QString& file : found->files.mid(1)) out += fileOf(media, file).toStdString();
  return out;
}

void ArchiveServer::addHls(const std::string& target, const TestMedia& media, const QString& stream,
                           bool live) {
  add(target, hlsPlaylist(media, stream, live), "application/vnd.apple.mpegurl");
}

void ArchiveServer::addTs(const std::string& target, std::string body) {
  add(target, std::move(body), "video/mp2t");
}

void ArchiveServer::add(const std::string& target, std::string body, const char* contentType) {
  {
    std::lock_guard lock(mutex_);
    answers_[target] = {std::move(body), contentType};
  }
  // Routes by path alone, so targets that differ only in query share one route, and the handler
  // looks up the full target.
  const std::string path = target.substr(0, target.find('?'));
  server_.route(path, [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so requests that get a 404 also appear in asked().
    asked_.push_back(request.target);
    const auto answer = answers_.find(request.target);
    if (answer == answers_.end()) {
      response.status = 404;
      response.set_content("not in the archive", "text/plain");
      return;
    }
    response.set_content(answer->second.body, answer->second.contentType);
  });
}

std::vector<std::string> ArchiveServer::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

size_t ArchiveServer::askedCount(const std::string& target) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(asked_.begin(), asked_.end(), target));
}

}  // namespace velmaro::test
