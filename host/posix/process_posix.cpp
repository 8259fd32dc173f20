// Child programs on POSIX systems: the command line is split as the Windows
// family splits it (command_line.h), the program is looked up on PATH, and
// it runs in a process group of its own with the host's environment and
// current folder. It has no console of its own: it reads nothing (standard
// input is the null device) and what it writes goes to the host's standard
// error, where the headless runner shows what a user would have seen.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/portable/command_line.h"
#include "host/posix/system_services_posix.h"
#include "host/text.h"

extern char** environ;

namespace pellamy {

struct PosixProcesses::Children {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<pid_t, bool> running;  // pid -> still running
};

namespace {

void Reap(std::shared_ptr<PosixProcesses::Children> children, pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(children->mutex);
  children->running[pid] = false;
  children->ended.notify_all();
}

}  // namespace

PosixProcesses::PosixProcesses() : children_(std::make_shared<Children>()) {}

ProcessHandle PosixProcesses::StartProcess(const std::string& commandLine) {
  std::vector<std::string> words = SplitCommandLine(Cp932ToUtf8(commandLine));
  if (words.empty() || words.front().empty()) return kNoProcess;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return kNoProcess;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return kNoProcess;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  // Held across the start, so that the reaper cannot mark the child ended
  // before it is entered as running.
  std::unique_lock<std::mutex> lock(children_->mutex);
  const int failed = posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0 || pid <= 0) return kNoProcess;
  children_->running[pid] = true;
  std::thread(Reap, children_, pid).detach();
  return static_cast<ProcessHandle>(pid);
}

bool PosixProcesses::WaitProcess(ProcessHandle handle, uint32_t milliseconds) {
  // Only a child started here can be waited for.
  const pid_t pid = static_cast<pid_t>(handle);
  if (static_cast<ProcessHandle>(pid) != handle || pid <= 0) return true;
  std::unique_lock<std::mutex> lock(children_->mutex);
  auto it = children_->running.find(pid);
  if (it == children_->running.end()) return true;
  return children_->ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                   [&] { return !it->second; });
}

}  // namespace pellamy
