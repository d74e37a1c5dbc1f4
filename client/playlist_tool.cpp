// velmaro-playlist: checks a playlist with the player's own parser and prints
// its groups JSON, or with --stats what it holds and how long parsing took;
// `check` probes its addresses. A local playlist is parsed here; everything
// that needs the network goes to the helper velmaro-playlist-network, so
// this process loads only Qt Core and the cipher.
#include <limits.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/message.h"
#include "playlist_tool_shared.h"
#include "velmaro/settings.h"

namespace {

using velmaro::playlist_tool::fail;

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

}  // namespace

int main(int argc, char** argv) {
  // The helper gets the command line as it came, before Qt reads it.
  const std::vector<char*> commandLine(argv, argv + argc + 1);
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "check") return runNetworkHelper(commandLine.data());
  const velmaro::playlist_tool::Arguments args = velmaro::playlist_tool::readArguments(argc, argv);
  if (args.exitStatus) return *args.exitStatus;
  if (args.guideSource || velmaro::playlist_tool::isAddress(args.source)) {
    return runNetworkHelper(commandLine.data());
  }
  const velmaro::Messages texts(QLocale::system(), velmaro::Settings::fromBuild());
  velmaro::playlist_tool::Input input;
  if (auto status = velmaro::playlist_tool::loadLocal(args.source, input)) return *status;
  const QByteArray undefinedGroup = texts.lookup(QStringLiteral("undefined_group")).toUtf8();
  return velmaro::playlist_tool::parseAndPrint(
      input.text(), std::string_view(undefinedGroup.constData(), undefinedGroup.size()),
      args.stats);
}
