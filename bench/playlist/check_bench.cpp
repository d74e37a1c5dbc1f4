// Wall time and peak memory of `velmaro-playlist check` over many loopback
// addresses: a fifth answer 404, a twentieth answer only after the time-out.
//   check_bench [ADDRESSES] [JOBS] [TIMEOUT_SECONDS] [HOSTS] [PER_HOST] [deep]
// The addresses are spread over HOSTS servers (default 1), on 127.0.0.1,
// 127.0.0.2 and on, twenty at a time so that each gets its share of the slow
// ones; each is a host of its own to the checker, which sends at
// most PER_HOST requests to each at once (0, the default, leaves the tool's
// own default of 2 and runs a tool that predates the option). The slow ones fill the
// slots for a whole time-out each, so the wall time should approach
// slow * timeout / min(jobs, hosts * per-host) plus the fast ones' share,
// whatever the address count. Each answer is an HLS master of one variant
// of one segment, which "deep" follows (two more requests per address).
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int jobs = argc > 2 ? std::atoi(argv[2]) : 16;
  const double timeout = argc > 3 ? std::atof(argv[3]) : 1.0;

  const int hosts = std::max(1, argc > 4 ? std::atoi(argv[4]) : 1);
  const int perHost = argc > 5 ? std::atoi(argv[5]) : 0;
  const bool deep = argc > 6 && std::string(argv[6]) == "deep";

  const auto slowFor = std::chrono::milliseconds(static_cast<int>(timeout * 1000) + 500);
  auto answer = [slowFor](const httplib::Request& request, httplib::Response& r) {
    const int n = std::atoi(request.matches[1].str().c_str());
    if (n % 20 == 1) std::this_thread::sleep_for(slowFor);
    if (n % 5 == 0) {
      r.status = 404;
      return;
    }
    // A master with one variant of one segment: what --deep follows.
    r.set_content("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nv/index.m3u8\n",
                  "application/vnd.apple.mpegurl");
  };
  auto variant = [](const httplib::Request&, httplib::Response& r) {
    r.set_content("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts\n",
                  "application/vnd.apple.mpegurl");
  };
  auto segment = [](const httplib::Request&, httplib::Response& r) {
    r.set_content(std::string(188 * 64, '\x47'), "video/mp2t");
  };
  std::vector<std::unique_ptr<httplib::Server>> servers;
  std::vector<std::string> origins;
  std::vector<std::thread> serving;
  for (int h = 0; h < hosts; ++h) {
    servers.push_back(std::make_unique<httplib::Server>());
    httplib::Server& server = *servers.back();
    // A slow answer holds its thread past the client's time-out, and an idle
    // keep-alive connection holds one too: as many in all as with one host.
    server.set_tcp_nodelay(true);
    server.new_task_queue = [hosts] { return new httplib::ThreadPool(std::max(16, 64 / hosts)); };
    server.Get(R"(/(\d+)\.m3u8)", answer);
    server.Get(R"(/v/index\.m3u8)", variant);
    server.Get(R"(/v/seg0\.ts)", segment);
    const std::string address = "127.0.0." + std::to_string(h + 1);
    const int port = server.bind_to_any_port(address);
    if (port <= 0) {
      std::fprintf(stderr, "check_bench: cannot listen on %s\n", address.c_str());
      std::_Exit(2);
    }
    origins.push_back("http://" + address + ":" + std::to_string(port));
    // Bound and listening already: connections wait for the accept loop.
    serving.emplace_back([&server] { server.listen_after_bind(); });
  }

  char dir[] = "/tmp/velmaro-check-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 2;
  const std::string list = std::string(dir) + "/list.m3u";
  {
    std::ofstream out(list);
    out << "#EXTM3U\n";
    for (int n = 0; n < count; ++n) {
      out << "#EXTINF:-1 group-title=\"G" << n % 50 << "\",Channel " << n << "\n"
          << origins[n / 20 % hosts] << "/" << n << ".m3u8\n";
    }
  }

  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    const std::string jobsText = std::to_string(jobs);
    const std::string timeoutText = std::to_string(timeout);
    const std::string perHostText = std::to_string(perHost);
    std::vector<const char*> arguments{VELMARO_PLAYLIST_TOOL, "check",     "--jobs",
                                       jobsText.c_str(),      "--timeout", timeoutText.c_str()};
    // 0 leaves the tool's own default, and runs a tool that has no such option.
    if (perHost > 0) {
      arguments.push_back("--per-host");
      arguments.push_back(perHostText.c_str());
    }
    if (deep) arguments.push_back("--deep");
    arguments.push_back(list.c_str());
    arguments.push_back(nullptr);
    ::execv(VELMARO_PLAYLIST_TOOL, const_cast<char* const*>(arguments.data()));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (auto& server : servers) server->stop();
  for (std::thread& t : serving) t.join();
  std::remove(list.c_str());
  ::rmdir(dir);

  const int slow = (count + 18) / 20;
  const int slots = std::min(jobs, hosts * (perHost > 0 ? perHost : 2));
  std::printf(
      "addresses %d jobs %d hosts %d per-host %d timeout %.1f s%s: exit %d, wall %.2f s, "
      "peak RSS %.1f MiB\n",
      count, jobs, hosts, perHost, timeout, deep ? " deep" : "",
      WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
      static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("slow ones alone take at least %.2f s (%d x %.1f s / %d slots)\n",
              slow * timeout / slots, slow, timeout, slots);
  return 0;
}
