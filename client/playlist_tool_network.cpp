// velmaro-playlist: checks a playlist with the player's own parser and prints
// its groups JSON, or with --stats what it holds and how long parsing took;
// `check` probes its addresses.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "check/playlist_check.h"
#include "guide/guide_report.h"
#include "i18n/message.h"
#include "model/playlist_parser.h"
#include "model/playlist_tags.h"
#include "playlist/playlist_download.h"
#include "velmaro/settings.h"

namespace {

constexpr int kHasChannels = 0;
constexpr int kNoChannels = 1;
constexpr int kUnreadable = 2;

const char kUsage[] =
    "usage: velmaro-playlist [--stats] [FILE | URL | -]\n"
    "       velmaro-playlist --guide GUIDE [FILE | URL | -]\n"
    "       velmaro-playlist check [--jobs N] [--per-host N] [--host-pause S]\n"
    "                              [--timeout S] [--retries N] [--deep] [--verify-tls]\n"
    "                              [--group NAME]... [--json] [--write-alive OUT]\n"
    "                              [--write-dead OUT] [FILE | URL | -]\n"
    "Parses an M3U, text or enciphered playlist as the player does and prints its\n"
    "groups JSON (or with --stats the number of groups, channels and addresses and\n"
    "the parse time). Without a source, or with -, reads standard input.\n"
    "Exit status: 0 channels found, 1 none, 2 the source could not be read.\n"
    "\n"
    "--guide reads the XMLTV guide GUIDE (a file or an http/https address, plain,\n"
    "gzip or xz) and prints per guide channel how many playlist channels it matched,\n"
    "then the playlist channels that matched none; standard error says why a guide\n"
    "could not be read, or which faults were stepped over, with line and column.\n"
    "Exit status: 0 every channel matched, 1 some did not, 2 the guide or the\n"
    "playlist could not be read.\n"
    "\n"
    "check probes every address of every channel with a GET (sending the headers of\n"
    "an address's |User-Agent=...&Referer=... suffix): alive when it answers 2xx with\n"
    "a stream, dead on an error page (an HTML or JSON answer), an HLS address whose\n"
    "body does not start with #EXTM3U or an MPEG-TS one without its sync byte.\n"
    "Certificates are not verified, as the player does not: an untrusted one is\n"
    "noted. Only http and https addresses are checked; an address of no network\n"
    "stream scheme (a file, av://) is dead and never opened. On a terminal,\n"
    "standard error shows a progress bar. Then it prints a summary per group, the\n"
    "living addresses with a note and the dead channels, with status and time.\n"
    "  --jobs N           addresses probed at once (default 16)\n"
    "  --per-host N       requests at once to one host (default 2)\n"
    "  --host-pause S     seconds between requests to one host (default 0)\n"
    "  --timeout S        seconds each probe may take (default 10)\n"
    "  --retries N        probe again after a time-out, a reset connection or a 5xx,\n"
    "                     each time with twice the time-out (default 0)\n"
    "  --deep             follow an HLS master to its first variant and fetch the\n"
    "                     start of one segment\n"
    "  --verify-tls       an address whose certificate cannot be verified is dead\n"
    "  --group NAME       only the channels of group NAME (may be given again)\n"
    "  --json             one JSON object per address instead of the summary\n"
    "  --write-alive OUT  the playlist again, in its own form, without the dead\n"
    "                     addresses and the channels left with none\n"
    "  --write-dead OUT   an M3U of the dead addresses, each with its reason\n"
    "Exit status: 0 every checked address answered, 1 some did not, 2 the playlist\n"
    "could not be read, had no channels in the groups asked for, or an output\n"
    "could not be written.\n";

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

// Reads the source named on the command line into input; an exit status
// when it cannot be read.
std::optional<int> load(const std::string& source, QCoreApplication& app, Input& input) {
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
  return std::nullopt;
}

bool isSource(std::string_view arg) { return arg == "-" || arg.empty() || arg[0] != '-'; }

bool toNumber(const char* text, double min, double max, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= min && out <= max;
}

int check(int argc, char** argv, QCoreApplication& app) {
  velmaro::CheckOptions options;
  std::string source;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool valued = arg == "--jobs" || arg == "--per-host" || arg == "--host-pause" ||
                        arg == "--timeout" || arg == "--retries" || arg == "--group" ||
                        arg == "--write-alive" || arg == "--write-dead";
    double number = 0;
    if (valued && i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return kUnreadable;
    }
    if (arg == "--jobs" && toNumber(argv[i + 1], 1, 1024, number)) {
      options.probe.jobs = static_cast<int>(number);
      ++i;
    } else if (arg == "--per-host" && toNumber(argv[i + 1], 1, 1024, number)) {
      options.probe.perHost = static_cast<int>(number);
      ++i;
    } else if (arg == "--host-pause" && toNumber(argv[i + 1], 0, 3600, number)) {
      options.probe.hostPauseSeconds = number;
      ++i;
    } else if (arg == "--timeout" && toNumber(argv[i + 1], 0.001, 3600, number)) {
      options.probe.timeoutSeconds = number;
      ++i;
    } else if (arg == "--retries" && toNumber(argv[i + 1], 0, 10, number)) {
      options.probe.retries = static_cast<int>(number);
      ++i;
    } else if (arg == "--group") {
      options.groups.emplace_back(argv[++i]);
    } else if (arg == "--write-alive") {
      options.writeAlive = argv[++i];
    } else if (arg == "--write-dead") {
      options.writeDead = argv[++i];
    } else if (arg == "--deep") {
      options.probe.deep = true;
    } else if (arg == "--verify-tls") {
      options.probe.verifyTls = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!valued && source.empty() && isSource(arg)) {
      source = arg;
    } else {
      std::fputs(kUsage, stderr);
      return kUnreadable;
    }
  }
  options.progressBar = ::isatty(STDERR_FILENO) == 1;
  const velmaro::Messages texts(QLocale::system(), velmaro::Settings::fromBuild());
  Input input;
  if (auto status = load(source, app, input)) return *status;
  std::string normalised;
  std::string_view text = input.text();
  if (velmaro::normaliseUtf8(text, normalised)) text = normalised;
  const QByteArray undefinedGroup = texts.lookup(QStringLiteral("undefined_group")).toUtf8();
  return velmaro::checkPlaylist(text,
                                std::string_view(undefinedGroup.constData(), undefinedGroup.size()),
                                options, stdout, stderr);
}

// Streams the guide at source through reader; an error text when it fails.
QString readGuide(const std::string& source, velmaro::XmltvReader& reader) {
  if (isAddress(source)) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QString::fromStdString(source))));
    reply->setReadBufferSize(qint64{1} << 20);
    QObject::connect(reply, &QNetworkReply::readyRead, [reply, &reader] {
      const QByteArray piece = reply->readAll();
      if (!reader.feed(std::string_view(piece.constData(), size_t(piece.size())))) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    reply->deleteLater();
    if (reader.status() == velmaro::XmltvReader::Status::Reading &&
        reply->error() != QNetworkReply::NoError) {
      return reply->errorString();
    }
  } else {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QString::fromUtf8(std::strerror(errno));
    char piece[1 << 16];
    while (true) {
      const ssize_t n = ::read(fd, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !reader.feed(std::string_view(piece, static_cast<size_t>(n)))) break;
    }
    ::close(fd);
  }
  if (reader.finish() != velmaro::XmltvReader::Status::Done) return reader.error();
  return {};
}

int guide(const std::string& guideSource, const std::string& source, QCoreApplication& app,
          const velmaro::Messages& texts) {
  velmaro::GuideChannelCollector channels;
  // Channels only: no programme is kept, whatever its time.
  velmaro::XmltvReader reader(channels, 0, 0);
  const QString error = readGuide(guideSource, reader);
  if (!error.isEmpty()) return fail(guideSource + ": " + error.toStdString());
  for (const QString& line : velmaro::readerReport(reader)) {
    std::fprintf(stderr, "velmaro-playlist: %s: %s\n", guideSource.c_str(),
                 line.toUtf8().constData());
  }
  Input input;
  if (auto status = load(source, app, input)) return *status;
  std::string normalised;
  std::string_view text = input.text();
  if (velmaro::normaliseUtf8(text, normalised)) text = normalised;
  velmaro::PlaylistParser parser;
  const QByteArray undefinedGroup = texts.lookup(QStringLiteral("undefined_group")).toUtf8();
  if (parser.parse(text, std::string_view(undefinedGroup.constData(), undefinedGroup.size())) !=
      velmaro::PlaylistParser::Status::Groups) {
    return fail("no channels in the playlist");
  }
  QStringList names;
  for (const velmaro::ChannelList& group : parser.channelLists()) {
    for (const velmaro::Channel& channel : group.channels)
      names << channel.name.value_or(QString());
  }
  const auto tags =
      velmaro::readPlaylistTags(QByteArray::fromStdString(velmaro::playlistTagsJson(parser)));
  const velmaro::GuideReport report = velmaro::makeGuideReport(channels.channels(), names, tags);
  if (!writeAll(report.text().toStdString()))
    return fail("stdout: " + std::string(std::strerror(errno)));
  return report.unmatched.isEmpty() ? kHasChannels : kNoChannels;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "check") return check(argc, argv, app);
  bool stats = false;
  std::string source;
  std::optional<std::string> guideSource;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stats") {
      stats = true;
    } else if (arg == "--guide" && i + 1 < argc && !guideSource) {
      guideSource = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kHasChannels;
    } else if (source.empty() && isSource(arg)) {
      source = arg;
    } else {
      std::fputs(kUsage, stderr);
      return kUnreadable;
    }
  }
  const velmaro::Messages texts(QLocale::system(), velmaro::Settings::fromBuild());
  if (guideSource) return guide(*guideSource, source, app, texts);

  Input input;
  if (auto status = load(source, app, input)) return *status;

  const auto started = std::chrono::steady_clock::now();
  std::string normalised;
  std::string_view text = input.text();
  if (velmaro::normaliseUtf8(text, normalised)) text = normalised;
  velmaro::PlaylistParser parser;
  const QByteArray undefinedGroup = texts.lookup(QStringLiteral("undefined_group")).toUtf8();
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
