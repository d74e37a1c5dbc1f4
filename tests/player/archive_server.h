#pragma once

#include <QString>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmaro::test {

class HttpTestServer;
struct TestMedia;

// A provider's archive as strict as a test needs: each recording answers
// only at the one address a player must build for it, path and query to the
// letter, and anything else on its paths is 404. Every request on those
// paths is kept, in order, so a test compares what was asked. The segments
// of the HLS recordings are the media's own, served by serveMedia.
class ArchiveServer {
 public:
  explicit ArchiveServer(HttpTestServer& server) : server_(server) {}
  ArchiveServer(const ArchiveServer&) = delete;
  ArchiveServer& operator=(const ArchiveServer&) = delete;

  // The HLS stream named stream of media answers at target ("/path?query");
  // live leaves its end open, as a channel's live playlist does.
  void addHls(const std::string& target, const TestMedia& media, const QString& stream,
              bool live = false);
  // body answers at target as an MPEG-TS recording.
  void addTs(const std::string& target, std::string body);
  // Every target asked on the paths above, answered or not.
  std::vector<std::string> asked() const;
  size_t askedCount(const std::string& target) const;

 private:
  void add(const std::string& target, std::string body, const char* contentType);

  HttpTestServer& server_;
  mutable std::mutex mutex_;
  struct Answer {
    std::string body;
    std::string contentType;
  };
  std::map<std::string, Answer> answers_;  // by target
  std::vector<std::string> asked_;
};

// The HLS playlist of a stream of media with its segments named by absolute
// paths; without its end when live.
std::string hlsPlaylist(const TestMedia& media, const QString& stream, bool live);
// The segments of a stream of media joined into one MPEG-TS file.
std::string joinedSegments(const TestMedia& media, const QString& stream);

}  // namespace velmaro::test
