// Prepares the player's own store as the play-source list leaves it after
// opening a source: the playlist parsed and cached (enciphered with the
// build's key), start state 2 and the client marker. Run with the HOME and XDG
// folders the player will use.
//   player_prepare_store <playlist file> <address the playlist came from>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "context/app_context.h"
#include "context/session.h"
#include "model/preference_store.h"
#include "playlist/playlist_channels.h"
#include "velmaro/cipher.h"
#include "velmaro/settings.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <playlist file> <source address>\n", argv[0]);
    return 2;
  }
  // The player names itself so; the store lives in its data folder.
  QCoreApplication::setOrganizationName(QStringLiteral("Velmaro"));
  QCoreApplication::setApplicationName(QStringLiteral("Velmaro"));
  QFile playlist(QString::fromLocal8Bit(argv[1]));
  if (!playlist.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  velmaro::PreferenceStore store(velmaro::PreferenceStore::defaultPath());
  if (!store.isOpen()) return 1;
  const velmaro::Messages texts(std::nullopt, velmaro::Settings::fromBuild());
  velmaro::ChannelsRun run;
  run.cache = velmaro::ChannelsRun::Cache::Current;
  run.sourceUrl = QString::fromLocal8Bit(argv[2]);
  if (!velmaro::getChannels(playlist.readAll(), run, texts,
                            velmaro::Cipher(velmaro::Settings::fromBuild()), &store)) {
    std::fprintf(stderr, "the playlist gave no channel group\n");
    return 1;
  }
  using namespace velmaro::keys;
  const bool ok = store.set(checkInState, 2) &&
                  store.set(cachedClient, QString::fromLatin1(velmaro::Session::kClientMarker));
  std::printf("%s\n", qPrintable(velmaro::PreferenceStore::defaultPath()));
  return ok ? 0 : 1;
}
