// velmaro-playlist: checks a playlist with the player's own parser and prints
// its groups JSON, or with --stats what it holds and how long parsing took.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "i18n/message.h"
#include "model/playlist_download.h"
#include "model/playlist_parser.h"

namespace {

constexpr int kHasChannels = 0;
constexpr int kNoChannels = 1;
constexpr int kUnreadable = 2;

const char kUsage[] =
    "usage: velmaro-playlist [--stats] [FILE | URL | -]\n"
    "Parses an M3U, text or enciphered playlist as the player does and prints its\n"
    "groups JSON (or with --stats the number of groups, channels and addresses and\n"
    "the parse time). Without a source, or with -, reads standard input.\n"
    "Exit status: 0 channels found, 1 none, 2 the source could not be read.\n";

// The input, mapped when it is a regular file, else read into memory.
class Input {
 public:
  ~Input() {
    if (mapped_ != nullptr) ::munmap(mapped_, size_);
  }
  bool load(int fd, std::string& error) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      size_ = static_cast<size_t>(info.st_size);
      void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map != MAP_FAILED) {
        mapped_ = map;
        return true;
      }
    }
    size_ = 0;
    char chunk[1 << 16];
    while (true) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return false;
      }
      owned_.append(chunk, static_cast<size_t>(n));
    }
  }
  void take(QByteArray bytes) { downloaded_ = std::move(bytes); }
  std::string_view text() const {
    if (mapped_ != nullptr) return {static_cast<const char*>(mapped_), size_};
    if (!downloaded_.isNull()) return {downloaded_.constData(), size_t(downloaded_.size())};
    return owned_;
  }

 private:
  void* mapped_ = nullptr;
  size_t size_ = 0;
  std::string owned_;
  QByteArray downloaded_;
};

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "velmaro-playlist: %s\n", message.c_str());
  return kUnreadable;
}

bool isAddress(std::string_view source) {
  return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool stats = false;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stats") {
      stats = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kHasChannels;
    } else if (source.empty() && (arg == "-" || arg.empty() || arg[0] != '-')) {
      source = arg;
    } else {
      std::fputs(kUsage, stderr);
      return kUnreadable;
    }
  }
  velmaro::Messages::install(QLocale::system());

  Input input;
  std::string error;
  if (source.empty() || source == "-") {
    if (!input.load(STDIN_FILENO, error)) return fail("standard input: " + error);
  } else if (isAddress(source)) {
    velmaro::DownloadResult result;
    velmaro::downloadPlaylist(QString::fromStdString(source), &app,
                              [&result](velmaro::DownloadResult r) {
                                result = std::move(r);
                                QCoreApplication::exit(0);
                              });
    QCoreApplication::exec();
    if (result.outcome == velmaro::DownloadOutcome::Failed) {
      return fail(source + ": " + result.error.toStdString());
    }
    if (result.outcome == velmaro::DownloadOutcome::OtherSuccess) {
      return fail(source + ": HTTP status " + std::to_string(result.status) + " instead of 200");
    }
    input.take(std::move(result.text));
  } else {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(source + ": " + std::strerror(errno));
    const bool loaded = input.load(fd, error);
    ::close(fd);
    if (!loaded) return fail(source + ": " + error);
  }

  const auto started = std::chrono::steady_clock::now();
  std::string normalised;
  std::string_view text = input.text();
  if (velmaro::normaliseUtf8(text, normalised)) text = normalised;
  velmaro::PlaylistParser parser;
  const QByteArray undefinedGroup = velmaro::lookupMessage("undefined_group").toUtf8();
  const auto status =
      parser.parse(text, std::string_view(undefinedGroup.constData(), undefinedGroup.size()));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (status == velmaro::PlaylistParser::Status::Failed) {
    std::fprintf(stderr, "velmaro-playlist: no channels: the text ends with an #EXTINF line\n");
    return kNoChannels;
  }
  if (stats) {
    std::printf("groups %zu\nchannels %zu\naddresses %zu\nenciphered %s\nparse_seconds %.6f\n",
                parser.groupCount(), parser.channelCount(), parser.addressCount(),
                parser.wasEnciphered() ? "yes" : "no", seconds);
  } else if (status == velmaro::PlaylistParser::Status::Groups) {
    bool written = true;
    parser.writeGroupsJson([&written](std::string_view piece) {
      if (written) written = writeAll(piece);
    });
    if (!written || !writeAll("\n")) return fail(std::string("stdout: ") + std::strerror(errno));
  }
  if (status == velmaro::PlaylistParser::Status::Empty) {
    std::fprintf(stderr, "velmaro-playlist: no channels found\n");
    return kNoChannels;
  }
  return kHasChannels;
}
