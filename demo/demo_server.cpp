// Serves the demo channels and playlists from a folder on loopback, so a new
// user can add a playlist by its URL and watch without any internet.
//   velmaro-demo-server <folder> [port]
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: velmaro-demo-server <folder> [port]\n");
    return 2;
  }
  const int port = argc == 3 ? std::atoi(argv[2]) : 8791;
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.set_file_extension_and_mimetype_mapping("m3u8", "application/vnd.apple.mpegurl");
  server.set_file_extension_and_mimetype_mapping("m3u", "audio/x-mpegurl");
  server.set_file_extension_and_mimetype_mapping("ts", "video/mp2t");
  if (!server.set_mount_point("/", argv[1])) {
    std::fprintf(stderr, "velmaro-demo-server: cannot serve %s\n", argv[1]);
    return 2;
  }
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "velmaro-demo-server: port %d is taken\n", port);
    return 2;
  }
  std::printf("demo playlists at http://127.0.0.1:%d/demo.m3u and /demo.txt\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
