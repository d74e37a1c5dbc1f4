// A second process on a store, for the tests that need one:
//   store_writer PATH INT TEXT           writes one integer and one text, exits at once
//   store_writer --killed PATH INT TEXT  the same, then dies by SIGKILL
//   store_writer --hold PATH             holds an exclusive write transaction until stdin closes
//   store_writer --open PATH             opens the store; prints where a damaged file went
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/preference_store.h"

namespace {

bool write(velmaro::PreferenceStore& store, const char* number, const char* text) {
  return store.set(velmaro::keys::cachedPlayingChannelIndex, std::atoll(number)) &&
         store.set(velmaro::keys::cachedUrl, QString::fromUtf8(text));
}

int hold(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return 1;
  // Exclusive locking keeps every other connection out, readers included,
  // as a process in the middle of a long write would.
  const char* take =
      "PRAGMA locking_mode=EXCLUSIVE;"
      "BEGIN EXCLUSIVE;"
      "INSERT INTO prefs(key, value) VALUES('held', 1)"
      " ON CONFLICT(key) DO UPDATE SET value = 1;";
  if (sqlite3_exec(db, take, nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) {
    velmaro::PreferenceStore store(QString::fromLocal8Bit(argv[1]));
    // _Exit skips destructors: the writes must already be on disk.
    std::_Exit(write(store, argv[2], argv[3]) ? 0 : 1);
  }
  if (argc == 5 && std::strcmp(argv[1], "--killed") == 0) {
    // The store is never closed, so its writes are only in the -wal.
    velmaro::PreferenceStore store(QString::fromLocal8Bit(argv[2]));
    if (!write(store, argv[3], argv[4])) return 1;
    std::raise(SIGKILL);
  }
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return hold(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
    velmaro::PreferenceStore store(QString::fromLocal8Bit(argv[2]));
    std::puts(store.damagedFilePath().toLocal8Bit().constData());
    return store.isOpen() ? 0 : 3;
  }
  return 2;
}
