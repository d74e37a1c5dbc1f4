#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmaro::test {

// A folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a program and gives its exit status and standard output.
struct CommandResult {
  int status = -1;
  std::string out;
};
CommandResult runCommand(const std::vector<std::string>& argv);

// Starts argv with its standard output going to outFd, or with standard output
// and standard error appended to outputFile when one is named; -1 and empty
// leave them as they are. The child is sent SIGTERM when the thread that
// started it ends, so long-lived processes are started from the main thread.
pid_t spawn(const std::vector<std::string>& argv, int outFd = -1,
            const std::string& outputFile = {});
// Whether pid has ended; reaps it when it has.
bool exited(pid_t pid);
// SIGTERM, a wait until it ends, and SIGKILL should it not.
void terminate(pid_t pid);

}  // namespace velmaro::test
