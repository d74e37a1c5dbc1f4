// velmaro-playlist: checks a playlist with the player's own parser and prints
// its groups JSON, or with --stats what it holds and how long parsing took;
// `check` probes its addresses. A local UTF-8 playlist is parsed here, in a
// process that loads neither Qt nor OpenSSL, so that a short list is
// answered in a few milliseconds. Everything else (an address, a guide,
// `check`, an enciphered list, a text in another encoding, a locale only Qt
// can read) goes to the helper velmaro-playlist-network, which answers as
// the player does.
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/message_entries.h"
#include "model/playlist_parser.h"
#include "playlist_tool_shared.h"
#include "velmaro/crypto.h"
#include "velmaro/settings.h"

namespace {

using velmaro::playlist_tool::fail;

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// The language part of a locale name such as "zh_CN.UTF-8" or "en-GB@euro".
std::string_view languageOf(std::string_view name) {
  return name.substr(0, name.find_first_of("_-.@"));
}

// A code whose language is plain: two or three lower-case letters, or the C
// locale ("C.UTF-8", a common default, is Qt's C locale too).
bool isPlainCode(std::string_view code) {
  if (code == "C" || code == "POSIX") return true;
  if (code.size() < 2 || code.size() > 3) return false;
  for (const char c : code) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

bool mayBeChinese(std::string_view code) { return code == "zh" || code == "zho" || code == "chi"; }

// Whether the player's texts would be Chinese here. The player takes the
// language of Qt's system locale: the first of LC_ALL, LC_MESSAGES and LANG
// that is set, unless the first entry of LANGUAGE names another language.
// Decided here when every name involved is a plain language code and
// Chinese is either certain or out of the question; nothing when only Qt's
// own reading of the names can tell.
std::optional<bool> textsAreChinese() {
  std::string_view name = environment("LC_ALL");
  if (name.empty()) name = environment("LC_MESSAGES");
  if (name.empty()) name = environment("LANG");
  if (name.empty() || name == "C" || name == "POSIX") return false;
  std::string_view first = environment("LANGUAGE");
  first = first.substr(0, first.find(':'));
  const std::string_view code = languageOf(name);
  const std::string_view firstCode = languageOf(first);
  if (!isPlainCode(code) || (!first.empty() && !isPlainCode(firstCode))) return std::nullopt;
  if (!mayBeChinese(code) && (first.empty() || !mayBeChinese(firstCode))) return false;
  if (code == "zh" && (first.empty() || firstCode == "zh")) return true;
  return std::nullopt;
}

// Replaces this process by the helper with the same command line: beside this
// program in the build tree, in the package's helper folder once installed.
int runNetworkHelper(char* const* argv) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return fail(std::string("/proc/self/exe: ") + std::strerror(errno));
  std::string folder(self, static_cast<size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  for (const std::string& helper :
       {folder + "velmaro-playlist-network",
        folder + VELMARO_PLAYLIST_HELPER_FROM_BIN "/velmaro-playlist-network"}) {
    ::execv(helper.c_str(), argv);
  }
  return fail(std::string("velmaro-playlist-network: ") + std::strerror(errno));
}

// Hands a parse whose input is already read to the helper. A mapped file is
// opened again by the helper; text read from a pipe (standard input, or a
// path such as /dev/fd/63) cannot be, so it goes along as a memory file on
// standard input, and the helper is told to read that.
int handOverParse(char** argv, const velmaro::playlist_tool::Input& input, bool stats) {
  if (!input.wasRead()) return runNetworkHelper(argv);
  const int copy = ::memfd_create("velmaro-playlist-input", MFD_CLOEXEC);
  if (copy < 0) return fail(std::string("memfd_create: ") + std::strerror(errno));
  std::string_view rest = input.text();
  while (!rest.empty()) {
    const ssize_t n = ::write(copy, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::string("memory file: ") + std::strerror(errno));
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // dup2 leaves the new standard input open across exec.
  if (::lseek(copy, 0, SEEK_SET) != 0 || ::dup2(copy, STDIN_FILENO) < 0) {
    return fail(std::string("standard input: ") + std::strerror(errno));
  }
  ::close(copy);
  char statsOption[] = "--stats";
  char standardInput[] = "-";
  char* const arguments[] = {argv[0], stats ? statsOption : standardInput,
                             stats ? standardInput : nullptr, nullptr};
  return runNetworkHelper(arguments);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "check") return runNetworkHelper(argv);
  const velmaro::playlist_tool::Arguments args = velmaro::playlist_tool::readArguments(argc, argv);
  if (args.exitStatus) return *args.exitStatus;
  const std::optional<bool> chinese = textsAreChinese();
  if (args.guideSource || velmaro::playlist_tool::isAddress(args.source) || !chinese) {
    return runNetworkHelper(argv);
  }
  velmaro::playlist_tool::Input input;
  if (auto status = velmaro::playlist_tool::loadLocal(args.source, input)) return *status;
  const auto started = std::chrono::steady_clock::now();
  // Another encoding, or an enciphered list (the cipher would load OpenSSL).
  if (!velmaro::crypto::isValidUtf8(input.text()) ||
      input.text().find(velmaro::PlaylistParser::kEncipheredMarker) != std::string_view::npos) {
    return handOverParse(argv, input, args.stats);
  }
  std::string undefinedGroup;
  for (const velmaro::MessageEntry& entry :
       velmaro::messageEntries(velmaro::Settings::fromBuild())) {
    if (std::string_view(entry.key) == "undefined_group") {
      undefinedGroup = *chinese ? entry.zh : entry.en;
      break;
    }
  }
  velmaro::PlaylistParser parser{velmaro::PlaylistParser::WithoutCipher{}};
  return velmaro::playlist_tool::parseAndPrint(parser, input.text(), undefinedGroup, args.stats,
                                               started);
}
