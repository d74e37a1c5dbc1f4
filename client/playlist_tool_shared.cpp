/*
 * Holds what the command's parse and guide paths share. readArguments turns the command line into
 * an Arguments, or into an exit status with the usage already printed. loadLocal fills an Input
 * from standard input or a file. parseAndPrint parses the text and writes the groups JSON or the
 * counts to standard output. Each failure goes through fail, which prints to standard error and
 * gives status 2, so a caller can return its result at once.
 */
#include "playlist_tool_shared.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace velmaro::playlist_tool {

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

// Loops because write may take only part of the bytes: each pass drops the bytes already written,
// and an interrupted call is tried again. On any other error errno is left as write set it, and
// parseAndPrint reads it to name the fault.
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

// Returns kUnreadable so that any caller, loadLocal's optional included, can simply write return
// fail(...).
int fail(const std::string& message) {
  std::fprintf(stderr, "velmaro-playlist: %s\n", message.c_str());
  return kUnreadable;
}

bool isAddress(std::string_view source) {
  return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
}

// A lone "-" (standard input) and the empty argument count as sources; any other text starting
// with '-' is an option, so "--foo" never becomes a file name.
bool isSource(std::string_view arg) { return arg == "-" || arg.empty() || arg[0] != '-'; }

// Options and the source may come in any order, and only the first source is taken. Example:
// "--guide g.xml list.m3u" gives guideSource "g.xml" and source "list.m3u", while "a b" stops at
// "b" with the usage on standard error and status 2.
Arguments readArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stats") {
      args.stats = true;
    } else if (arg == "--guide" && i + 1 < argc && !args.guideSource) {
      args.guideSource = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      // Help goes to standard output with status 0, and arguments after it are not read.
      std::fputs(kUsage, stdout);
      args.exitStatus = kHasChannels;
      return args;
    } else if (args.source.empty() && isSource(arg)) {
      args.source = arg;
    } else {
      std::fputs(kUsage, stderr);
      args.exitStatus = kUnreadable;
      return args;
    }
  }
  return args;
}

std::optional<int> loadLocal(const std::string& source, Input& input) {
  std::string error;
  if (source.empty() || source == "-") {
    if (!input.load(STDIN_FILENO, error)) return fail("standard input: " + error);
    return std::nullopt;
  }
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(source + ": " + std::strerror(errno));
  // Closing the descriptor after load is enough: a mapping made by load stays valid once its
  // descriptor is closed, and read text has already been copied.
  const bool loaded = input.load(fd, error);
  ::close(fd);
  if (!loaded) return fail(source + ": " + error);
  return std::nullopt;
}

int parseAndPrint(PlaylistParser& parser, std::string_view text, std::string_view undefinedGroup,
                  bool stats, std::chrono::steady_clock::time_point started) {
  // seconds is taken right after parse returns, so the printing below is not counted.
  const auto status = parser.parse(text, undefinedGroup);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A failed parse prints nothing to standard output, with or without stats.
  if (status == PlaylistParser::Status::Failed) {
    std::fprintf(stderr, "velmaro-playlist: no channels: the text ends with an #EXTINF line\n");
    return kNoChannels;
  }
  if (stats) {
    // A point in every locale: the helper runs under Qt, which adopts the
    // user's locale, and printf's %f would write "0,000123" there.
    char secondsText[32] = {};
    // to_chars writes no terminating zero. The buffer starts zeroed and its last byte is kept out
    // of reach, so it stays terminated. Example: 0.000123 seconds prints as "0.000123", with six
    // decimals.
    std::to_chars(secondsText, secondsText + sizeof secondsText - 1, seconds,
                  std::chars_format::fixed, 6);
    std::printf("groups %zu\nchannels %zu\naddresses %zu\nenciphered %s\nparse_seconds %s\n",
                parser.groupCount(), parser.channelCount(), parser.addressCount(),
                parser.wasEnciphered() ? "yes" : "no", secondsText);
  } else if (status == PlaylistParser::Status::Groups) {
    bool written = true;
    // The JSON comes in pieces. After the first failed write the remaining pieces are skipped, and
    // the fault is reported once below with the errno that write left.
    parser.writeGroupsJson([&written](std::string_view piece) {
      if (written) written = writeAll(piece);
    });
    if (!written || !writeAll("\n")) return fail(std::string("stdout: ") + std::strerror(errno));
  }
  // Checked after printing, so with --stats an empty playlist still prints its zero counts before
  // returning status 1.
  if (status == PlaylistParser::Status::Empty) {
    std::fprintf(stderr, "velmaro-playlist: no channels found\n");
    return kNoChannels;
  }
  return kHasChannels;
}

}  // namespace velmaro::playlist_tool
