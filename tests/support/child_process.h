#pragma once
// A program of the build started as a child of a test, to be waited for or
// killed the way a user's task manager kills it (no chance to clean up).
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace pellamy::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    if (started_) Kill();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Arguments without spaces or quotes.
  bool Start(const std::string& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
    std::string line = "\"" + program + "\"";
    for (const std::string& a : arguments) line += " " + a;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
#else
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      return false;
    }
#endif
    started_ = true;
    return true;
  }

  // The exit status, -1 when it ended by a signal.
  int Wait() {
    started_ = false;
#ifdef _WIN32
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    return static_cast<int>(code);
#else
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  }

  // The process id the system gave it.
  unsigned long Id() const {
#ifdef _WIN32
    return id_;
#else
    return static_cast<unsigned long>(pid_);
#endif
  }

  void Kill() {
#ifdef _WIN32
    TerminateProcess(process_, 9);
#else
    kill(pid_, SIGKILL);
#endif
    Wait();
  }

 private:
  bool started_ = false;
#ifdef _WIN32
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
#else
  pid_t pid_ = 0;
#endif
};

}  // namespace pellamy::test
