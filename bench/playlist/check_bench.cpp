// Wall time and peak memory of `velmaro-playlist check` over many loopback
// addresses: a fifth answer 404, a twentieth answer only after the time-out.
//   check_bench [ADDRESSES] [JOBS] [TIMEOUT_SECONDS]
// The slow ones fill the jobs for a whole time-out each, so the wall time
// should approach slow * timeout / jobs plus the fast ones' share, whatever
// the address count.
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int jobs = argc > 2 ? std::atoi(argv[2]) : 16;
  const double timeout = argc > 3 ? std::atof(argv[3]) : 1.0;

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  const auto slowFor = std::chrono::milliseconds(static_cast<int>(timeout * 1000) + 500);
  server.Get(R"(/(\d+)\.m3u8)", [slowFor](const httplib::Request& request, httplib::Response& r) {
    const int n = std::atoi(request.matches[1].str().c_str());
    if (n % 20 == 1) std::this_thread::sleep_for(slowFor);
    if (n % 5 == 0) {
      r.status = 404;
      return;
    }
    r.set_content("#EXTM3U\n#EXT-X-TARGETDURATION:2\n", "application/vnd.apple.mpegurl");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  // Bound and listening already: connections wait for the accept loop.
  std::thread serving([&server] { server.listen_after_bind(); });

  char dir[] = "/tmp/velmaro-check-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 2;
  const std::string list = std::string(dir) + "/list.m3u";
  {
    std::ofstream out(list);
    out << "#EXTM3U\n";
    for (int n = 0; n < count; ++n) {
      out << "#EXTINF:-1 group-title=\"G" << n % 50 << "\",Channel " << n
          << "\nhttp://127.0.0.1:" << port << "/" << n << ".m3u8\n";
    }
  }

  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    const std::string jobsText = std::to_string(jobs);
    const std::string timeoutText = std::to_string(timeout);
    ::execl(VELMARO_PLAYLIST_TOOL, VELMARO_PLAYLIST_TOOL, "check", "--jobs", jobsText.c_str(),
            "--timeout", timeoutText.c_str(), list.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  server.stop();
  serving.join();
  std::remove(list.c_str());
  ::rmdir(dir);

  const int slow = (count + 18) / 20;
  std::printf("addresses %d jobs %d timeout %.1f s: exit %d, wall %.2f s, peak RSS %.1f MiB\n",
              count, jobs, timeout, WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("slow ones alone take at least %.2f s (%d x %.1f s / %d jobs)\n",
              slow * timeout / jobs, slow, timeout, jobs);
  return 0;
}
