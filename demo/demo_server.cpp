// Serves the demo channels, their logos and playlists from a folder on
// loopback, and a programme guide of those channels around the present time,
// so a new user can add a playlist by its URL and watch, with now/next and
// logos, without any internet.
//   velmaro-demo-server <folder> [port] [--live]
// With --live every channel is served as a live stream that never ends (its
// last segments, no end mark), for runs that outlast the channels' length.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DemoChannel {
  const char* id;
  const char* name;
  const char* logo;
  int minutes;  // every programme of the channel lasts this long
  const char* titles[4];
};

// The ids are the playlist's tvg-id values; Sunset's playlist entry has no
// logo of its own, so it shows the guide's icon.
constexpr DemoChannel kChannels[] = {
    {"bars", "Colour Bars", "bars", 30, {"Morning News", "Weather", "World Report", "Business"}},
    {"grid", "Test Grid", "grid", 60, {"Grid Talk", "Calibration", "Pattern Quiz", "Late Lines"}},
    {"backup", "Backup Channel", "colours", 45, {"Second Chance", "Fallback", "Relay", "Encore"}},
    {"motion", "Motion [HD]", "motion", 90, {"Match Day", "Highlights", "Motor Racing", "Replay"}},
    {"sunset", "Sunset", "sunset", 60, {"Golden Hour", "Coastlines", "Night Falls", "Dawn Chorus"}},
};

constexpr time_t kHour = 3600;
// The span a guide keeps: from 12 hours ago to 7 days ahead.
constexpr time_t kBefore = 12 * kHour;
constexpr time_t kAhead = 7 * 24 * kHour;

std::string xmltvTime(time_t utc) {
  std::tm parts{};
  gmtime_r(&utc, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S +0000", &parts);
  return text;
}

std::string demoGuide(time_t now, int port) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"velmaro-demo\">\n";
  for (const DemoChannel& c : kChannels) {
    xml += std::string("  <channel id=\"") + c.id + "\"><display-name>" + c.name +
           "</display-name><icon src=\"" + base + "/logos/" + c.logo + ".png\"/></channel>\n";
  }
  // Programmes start on the hour, so the guide is the same all hour long.
  const time_t first = now - now % kHour - kBefore;
  for (const DemoChannel& c : kChannels) {
    const time_t length = c.minutes * 60;
    int n = 0;
    for (time_t start = first; start < now + kAhead; start += length, ++n) {
      xml += std::string("  <programme start=\"") + xmltvTime(start) + "\" stop=\"" +
             xmltvTime(start + length) + "\" channel=\"" + c.id + "\"><title lang=\"en\">" +
             c.titles[n % 4] + "</title></programme>\n";
    }
  }
  return xml + "</tv>\n";
}

// The last segments of a VOD playlist without its type and end mark: a player
// plays them and then waits for more, as on a live channel.
std::string livePlaylist(const std::string& vod) {
  constexpr size_t kWindow = 6;
  std::vector<std::string> segments;  // each "#EXTINF…\nname\n"
  std::string head;
  std::istringstream lines(vod);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("#EXTINF", 0) == 0) {
      std::string name;
      std::getline(lines, name);
      segments.push_back(line + "\n" + name + "\n");
    } else if (segments.empty() && line.rfind("#EXT-X-PLAYLIST-TYPE", 0) != 0 &&
               line.rfind("#EXT-X-MEDIA-SEQUENCE", 0) != 0) {
      head += line + "\n";
    }
  }
  const size_t first = segments.size() > kWindow ? segments.size() - kWindow : 0;
  std::string live = head + "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
  for (size_t i = first; i < segments.size(); ++i) live += segments[i];
  return live;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8791;
  bool live = false;
  bool usable = argc >= 2;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--live") == 0)
      live = true;
    else if ((port = std::atoi(argv[i])) <= 0)
      usable = false;
  }
  if (!usable) {
    std::fprintf(stderr, "usage: velmaro-demo-server <folder> [port] [--live]\n");
    return 2;
  }
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.set_file_extension_and_mimetype_mapping("m3u8", "application/vnd.apple.mpegurl");
  server.set_file_extension_and_mimetype_mapping("m3u", "audio/x-mpegurl");
  server.set_file_extension_and_mimetype_mapping("ts", "video/mp2t");
  if (!server.set_mount_point("/", argv[1])) {
    std::fprintf(stderr, "velmaro-demo-server: cannot serve %s\n", argv[1]);
    return 2;
  }
  if (live) {
    // Ahead of the folder's static files, which would answer with the VOD list.
    const std::string folder = argv[1];
    server.set_pre_routing_handler(
        [folder](const httplib::Request& request, httplib::Response& response) {
          const std::string& path = request.path;
          const std::string suffix = "/index.m3u8";
          if (path.rfind("/channels/", 0) != 0 || path.size() < suffix.size() ||
              path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0 ||
              path.find("..") != std::string::npos)
            return httplib::Server::HandlerResponse::Unhandled;
          std::ifstream file(folder + path, std::ios::binary);
          if (!file) return httplib::Server::HandlerResponse::Unhandled;
          std::ostringstream vod;
          vod << file.rdbuf();
          response.set_content(livePlaylist(vod.str()), "application/vnd.apple.mpegurl");
          return httplib::Server::HandlerResponse::Handled;
        });
  }
  server.Get("/guide.xml", [port](const httplib::Request&, httplib::Response& response) {
    response.set_content(demoGuide(std::time(nullptr), port), "application/xml");
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "velmaro-demo-server: port %d is taken\n", port);
    return 2;
  }
  std::printf("demo playlists at http://127.0.0.1:%d/demo.m3u and /demo.txt\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
