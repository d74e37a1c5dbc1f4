// Writes one integer and one text into the store at argv[1], then exits at once.
#include <cstdlib>

#include "model/preference_store.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  velmaro::PreferenceStore store(QString::fromLocal8Bit(argv[1]));
  const bool ok = store.set(velmaro::keys::cachedPlayingChannelIndex, std::atoll(argv[2])) &&
                  store.set(velmaro::keys::cachedUrl, QString::fromUtf8(argv[3]));
  // _exit skips destructors: the writes must already be on disk.
  std::_Exit(ok ? 0 : 1);
}
