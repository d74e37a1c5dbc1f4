/*
 * Starts, watches and ends child processes for tests. TempDir creates a unique folder under the
 * system temp path and removes it with its contents. spawn forks and execs a command with its
 * output redirected; runCommand gathers a command's stdout through a pipe with its exit status;
 * terminate sends SIGTERM and falls back to SIGKILL when waitUntil gives up.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/wait.h"

namespace velmaro::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "velmaro-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

pid_t spawn(const std::vector<std::string>& argv, int outFd, const std::string& outputFile) {
  // Read before fork so the child can tell whether its parent died before prctl took effect.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // A test that crashes runs no destructor: its display and servers end with
  // it instead of outliving the run. SIGTERM lets Xvfb remove its lock file.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent is already gone, the death signal would never come.
  if (getppid() != parent) _exit(127);
  // A signal mask survives exec: the child must hear the SIGTERM that ends it.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!outputFile.empty()) {
    // With an output file, stdout and stderr both append to it, replacing outFd.
    outFd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(outFd, STDERR_FILENO);
  }
  if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

bool exited(pid_t pid) {
  int status = 0;
  // WNOHANG returns at once; a child that has exited is reaped here.
  return waitpid(pid, &status, WNOHANG) == pid;
}

CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipeFds[2] = {-1, -1};
  // The dup2 copy of the write end on stdout drops close-on-exec, so only the child's stdout keeps
  // it.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  const pid_t pid = spawn(argv, pipeFds[1], {});
  // Closing the parent's write end lets read reach end of file once the child exits.
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof(buf))) > 0) result.out.append(buf, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void terminate(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (waitUntil([pid] { return exited(pid); })) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace velmaro::test
