/*
 * Replaces a file's contents so the old contents stay until the new ones are complete. The path is
 * resolved through links, a uniquely named temporary is made beside the target, given the target's
 * permission bits (or the umask default when there is no target), filled and synced by writeAll,
 * closed, and renamed over the target. Any failing step removes the temporary and returns the
 * system's error text; success returns nothing.
 */
#include "check/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmaro {
namespace {

std::optional<std::string> writeAll(int fd, std::string_view bytes) {
  // write may accept fewer bytes than asked, so the view is trimmed by what went out and the loop
  // goes on until it is empty.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Synced before the rename, so the name never points at data still only in memory.
  if (::fsync(fd) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes) {
  // Through a link, the file it names is replaced, not the link.
  std::string target = path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary sits in the target's folder so the rename stays within one file system, e.g.
  // "/a/list.m3u" gives "/a/.list.m3u.XXXXXX" and a bare "list.m3u" gives "./.list.m3u.XXXXXX".
  std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::string(std::strerror(errno));

  struct stat old {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once; with 022 the new file
    // gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::optional<std::string> error;
  if (::fchmod(fd, mode) != 0) error = std::strerror(errno);
  if (!error) error = writeAll(fd, bytes);
  if (::close(fd) != 0 && !error) error = std::strerror(errno);
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = std::strerror(errno);
  // Also reached when the rename fails, so no temporary is left behind.
  if (error) ::unlink(temporary.c_str());
  return error;
}

}  // namespace velmaro
