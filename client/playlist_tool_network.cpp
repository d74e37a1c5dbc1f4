// velmaro-playlist-network: the whole of velmaro-playlist, which starts it for
// a playlist at an address, a guide and `check`; see playlist_tool_shared.h.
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
#include <memory>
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
#include "playlist_tool_shared.h"
#include "velmaro/settings.h"

namespace {

// The tool has no player's context: it reads and writes enciphered playlists
// as the players of this build do.
velmaro::Cipher buildCipher() { return velmaro::Cipher(velmaro::Settings::fromBuild()); }

using velmaro::playlist_tool::fail;
using velmaro::playlist_tool::Input;
using velmaro::playlist_tool::isAddress;
using velmaro::playlist_tool::isSource;
using velmaro::playlist_tool::kHasChannels;
using velmaro::playlist_tool::kNoChannels;
using velmaro::playlist_tool::kUnreadable;
using velmaro::playlist_tool::kUsage;
using velmaro::playlist_tool::writeAll;

// Reads the source named on the command line into input; an exit status
// when it cannot be read.
std::optional<int> load(const std::string& source, QCoreApplication& app, Input& input) {
  // A local path is read without Qt's event loop; only an address goes through downloadPlaylist,
  // with app as its context.
  if (!isAddress(source)) return velmaro::playlist_tool::loadLocal(source, input);
  velmaro::DownloadResult result;
  // done ends the exec() below through exit; downloadPlaylist never runs done inside the call, so
  // exec() is always entered before exit is asked for.
  velmaro::downloadPlaylist(QString::fromStdString(source), &app,
                            [&result](velmaro::DownloadResult r) {
                              result = std::move(r);
                              QCoreApplication::exit(0);
                            });
  QCoreApplication::exec();
  // Failed covers a refused address, a body over the cap or one that looks like media, and
  // silence; error carries the reason.
  if (result.outcome == velmaro::DownloadOutcome::Failed) {
    return fail(source + ": " + result.error.toStdString());
  }
  // An empty 200 answer is not refused here: EmptyText falls through and becomes an empty input.
  if (result.outcome == velmaro::DownloadOutcome::OtherSuccess) {
    return fail(source + ": HTTP status " + std::to_string(result.status) + " instead of 200");
  }
  // The view handed to input points into the shared bytes, which are passed along with it.
  auto bytes = std::make_shared<const QByteArray>(std::move(result.text));
  input.take(bytes, std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())));
  return std::nullopt;
}

// Accepts text only when strtod used all of it and the value lies in [min, max]: for --jobs "8"
// gives 8, while "8x", "" and "0" are refused. Fractions pass and the int casts below truncate
// them, so "2.9" jobs become 2.
bool toNumber(const char* text, double min, double max, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= min && out <= max;
}

// Reads check's options from argv[2] onward, loads the source, and returns checkPlaylist's result
// as the exit status.
int check(int argc, char** argv, QCoreApplication& app) {
  velmaro::CheckOptions options;
  std::string source;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A valued option takes the next argument; one left at the end of the line is a usage error.
    const bool valued = arg == "--jobs" || arg == "--per-host" || arg == "--host-pause" ||
                        arg == "--timeout" || arg == "--retries" || arg == "--group" ||
                        arg == "--write-alive" || arg == "--write-dead";
    double number = 0;
    if (valued && i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return kUnreadable;
    }
    // An unreadable or out-of-range number falls through the whole chain to the usage error,
    // because valued keeps it out of the source branch.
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
  // The progress bar is drawn only when standard error is a terminal.
  options.progressBar = ::isatty(STDERR_FILENO) == 1;
  const velmaro::Messages texts(QLocale::system(), velmaro::Settings::fromBuild());
  Input input;
  if (auto status = load(source, app, input)) return *status;
  std::string normalised;
  std::string_view text = input.text();
  if (velmaro::normaliseUtf8(text, normalised)) text = normalised;
  // The undefined group is named in the system locale's language, as the player names it.
  const QByteArray undefinedGroup = texts.lookup(QStringLiteral("undefined_group")).toUtf8();
  return velmaro::checkPlaylist(text,
                                std::string_view(undefinedGroup.constData(), undefinedGroup.size()),
                                buildCipher(), options, stdout, stderr);
}

// Streams the guide at source through reader; an error text when it fails.
QString readGuide(const std::string& source, velmaro::XmltvReader& reader) {
  // A guide address skips downloadPlaylist's size cap and media check: the guide is fed to reader
  // piece by piece as it arrives and is never held whole.
  if (isAddress(source)) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QString::fromStdString(source))));
    // A bounded buffer makes the network layer wait for reader instead of reading the whole guide
    // ahead of it.
    reply->setReadBufferSize(qint64{1} << 20);
    QObject::connect(reply, &QNetworkReply::readyRead, [reply, &reader] {
      const QByteArray piece = reply->readAll();
      // When reader refuses a piece, the transfer is aborted; the abort still ends in finished,
      // which stops the loop.
      if (!reader.feed(std::string_view(piece.constData(), size_t(piece.size())))) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // deleteLater only schedules the deletion for a later pass of the event loop, so reply can
    // still be read below.
    reply->deleteLater();
    // A network error is reported only while reader is still in Reading; otherwise finish() below
    // decides the outcome.
    if (reader.status() == velmaro::XmltvReader::Status::Reading &&
        reply->error() != QNetworkReply::NoError) {
      return reply->errorString();
    }
  } else {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QString::fromUtf8(std::strerror(errno));
    char piece[1 << 16];
    while (true) {
      // A read interrupted by a signal is retried; end of file, a read error and a refused piece
      // all end the loop alike.
      const ssize_t n = ::read(fd, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !reader.feed(std::string_view(piece, static_cast<size_t>(n)))) break;
    }
    ::close(fd);
  }
  // finish() runs on both paths, after an abort too, and its status alone decides success.
  if (reader.finish() != velmaro::XmltvReader::Status::Done) return reader.error();
  return {};
}

// Reads the guide's channels first, then parses the playlist and matches its channel names against
// them. The exit status is kHasChannels only when the report's unmatched list is empty.
int guide(const std::string& guideSource, const std::string& source, QCoreApplication& app,
          const velmaro::Messages& texts) {
  velmaro::GuideChannelCollector channels;
  // Channels only: no programme is kept, whatever its time.
  velmaro::XmltvReader reader(channels, 0, 0);
  const QString error = readGuide(guideSource, reader);
  if (!error.isEmpty()) return fail(guideSource + ": " + error.toStdString());
  // The reader's own report lines go to standard error, each prefixed with the guide's source, so
  // that standard output holds only the report.
  for (const QString& line : velmaro::readerReport(reader)) {
    std::fprintf(stderr, "velmaro-playlist: %s: %s\n", guideSource.c_str(),
                 line.toUtf8().constData());
  }
  Input input;
  if (auto status = load(source, app, input)) return *status;
  std::string normalised;
  std::string_view text = input.text();
  if (velmaro::normaliseUtf8(text, normalised)) text = normalised;
  velmaro::PlaylistParser parser(buildCipher());
  const QByteArray undefinedGroup = texts.lookup(QStringLiteral("undefined_group")).toUtf8();
  if (parser.parse(text, std::string_view(undefinedGroup.constData(), undefinedGroup.size())) !=
      velmaro::PlaylistParser::Status::Groups) {
    return fail("no channels in the playlist");
  }
  QStringList names;
  // Names are collected in group order, with an empty string for a channel without a name, so the
  // list keeps one entry per playlist channel.
  for (const velmaro::ChannelList& group : parser.channelLists()) {
    for (const velmaro::Channel& channel : group.channels)
      names << channel.name.value_or(QString());
  }
  // The tags go through their JSON form, the same text getChannels caches for the player, and are
  // read back from it.
  const auto tags =
      velmaro::readPlaylistTags(QByteArray::fromStdString(velmaro::playlistTagsJson(parser)));
  const velmaro::GuideReport report = velmaro::makeGuideReport(channels.channels(), names, tags);
  if (!writeAll(report.text().toStdString()))
    return fail("stdout: " + std::string(std::strerror(errno)));
  return report.unmatched.isEmpty() ? kHasChannels : kNoChannels;
}

}  // namespace

int main(int argc, char** argv) {
  // Made before any branch, because check, guide and load at an address all run its event loop.
  QCoreApplication app(argc, argv);
  // check has options of its own and is handled before readArguments sees the command line.
  if (argc > 1 && std::string_view(argv[1]) == "check") return check(argc, argv, app);
  const velmaro::playlist_tool::Arguments args = velmaro::playlist_tool::readArguments(argc, argv);
  if (args.exitStatus) return *args.exitStatus;
  const velmaro::Messages texts(QLocale::system(), velmaro::Settings::fromBuild());
  if (args.guideSource) return guide(*args.guideSource, args.source, app, texts);

  Input input;
  if (auto status = load(args.source, app, input)) return *status;

  // The clock starts after loading, so the time measured from started leaves out downloading or
  // reading the source.
  const auto started = std::chrono::steady_clock::now();
  std::string normalised;
  std::string_view text = input.text();
  if (velmaro::normaliseUtf8(text, normalised)) text = normalised;
  const QByteArray undefinedGroup = texts.lookup(QStringLiteral("undefined_group")).toUtf8();
  velmaro::PlaylistParser parser(buildCipher());
  return velmaro::playlist_tool::parseAndPrint(
      parser, text, std::string_view(undefinedGroup.constData(), undefinedGroup.size()), args.stats,
      started);
}
