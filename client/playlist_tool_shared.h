#pragma once

// What the two processes of velmaro-playlist share: the usage, the exit
// statuses, reading the input and printing the groups JSON. Nothing here
// needs Qt or OpenSSL (Qt's headers only declare): the command parses plain
// local UTF-8 playlists itself, without them; everything else goes to its
// helper velmaro-playlist-network, which loads Qt, libcurl and the guide's
// readers.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/playlist_parser.h"

namespace velmaro::playlist_tool {

inline constexpr int kHasChannels = 0;
inline constexpr int kNoChannels = 1;
inline constexpr int kUnreadable = 2;

extern const char kUsage[];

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
  // Text held by owner (a download), which the input keeps alive.
  void take(std::shared_ptr<const void> owner, std::string_view text) {
    taken_ = std::move(owner);
    takenText_ = text;
  }
  std::string_view text() const {
    if (mapped_ != nullptr) return {static_cast<const char*>(mapped_), size_};
    if (taken_) return takenText_;
    return owned_;
  }
  // Whether the text was read into memory rather than mapped or taken: a
  // pipe's, which cannot be read again.
  bool wasRead() const { return mapped_ == nullptr && !taken_; }

 private:
  void* mapped_ = nullptr;
  size_t size_ = 0;
  std::string owned_;
  std::shared_ptr<const void> taken_;
  std::string_view takenText_;
};

bool writeAll(std::string_view bytes);
int fail(const std::string& message);
bool isAddress(std::string_view source);
bool isSource(std::string_view arg);

// The command line of a parse or a guide report (`check` reads its own).
struct Arguments {
  bool stats = false;
  std::string source;
  std::optional<std::string> guideSource;
  // Set when the command line is already answered: --help, or a fault (the
  // usage has then been printed).
  std::optional<int> exitStatus;
};
Arguments readArguments(int argc, char** argv);

// Reads standard input (source "" or "-") or the file source into input; an
// exit status when it cannot be read.
std::optional<int> loadLocal(const std::string& source, Input& input);

// Parses text (UTF-8: see normaliseUtf8) as the player does and prints its
// groups JSON, or with stats what it holds and how long it took since
// started (when the caller began making the text UTF-8); the exit status.
int parseAndPrint(PlaylistParser& parser, std::string_view text, std::string_view undefinedGroup,
                  bool stats, std::chrono::steady_clock::time_point started);

}  // namespace velmaro::playlist_tool
