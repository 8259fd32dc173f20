#pragma once
#include <atomic>
// <chrono> itself is left out: sources compiled for cp932 cannot hold its
// micro sign; <condition_variable> brings the durations.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellamy {

// Watches the session's script runs from a thread of its own. When one run
// has gone on for the limit without waiting for the user, it asks (on its
// own thread) whether to stop it; a yes raises the stop flag, which the
// engines read at backward jumps and calls, so the run fails with
// kErrorRunStopped and the session reports it like any failed event. A no
// asks again after another limit. Time in a host dialog or menu that waits
// for the user does not count, but a run the platform delivers inside one
// does.
//
// Starting and ending a run costs the session's thread a few atomic
// operations: it publishes what is innermost (a run or a wait) and since
// when in one word, and the watchdog's thread, asleep until the innermost
// run's limit could have run out, reads it when it wakes. Nothing is
// handed from one thread to the other per run.
class RunWatchdog {
 public:
  // The module's name; true to stop the run. Called on the watchdog's
  // thread, never while the watchdog's lock is held.
  using Ask = std::function<bool(const std::string& moduleName)>;

  RunWatchdog(std::chrono::milliseconds limit, Ask ask);
  ~RunWatchdog();
  RunWatchdog(const RunWatchdog&) = delete;
  RunWatchdog& operator=(const RunWatchdog&) = delete;

  const std::atomic<bool>& StopFlag() const { return stop_; }

  // Called on the session's thread around every run and every wait for the
  // user, properly nested.
  void RunStarted(const std::string& moduleName);
  void RunEnded();
  void UserWaitStarted();
  void UserWaitEnded();

  // The program is ending (a signal to end): the run in progress, if any,
  // stops at once, and from now on a run past the limit is stopped without
  // asking. Any thread may call it.
  void EndRequested();

 private:
  struct Entry {
    bool run;
    std::string moduleName;
  };
  void Arm();
  void Watch();
  bool MarkStopping(uint64_t state);

  // ---- state_ -----------------------------------------------------------
  //   0                      nothing runs and nothing waits
  //   since(62) | run | stop  otherwise: since is when the innermost entry
  //                           began, in microseconds of the steady clock
  //                           (distinct for every change); run is set
  //                           when that entry is a run; stop once the
  //                           stop flag is raised for the entries on the
  //                           stack, which the outermost end clears.
  static constexpr uint64_t kStopBit = 1;
  static constexpr uint64_t kRunBit = 2;
  static constexpr int kSinceShift = 2;

  const std::chrono::milliseconds limit_;
  const Ask ask_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> state_{0};
  std::atomic<bool> ending_{false};
  // The session's thread alone.
  std::vector<Entry> stack_;
  uint64_t lastSince_ = 0;
  // The innermost run's module, for the question; written only when it
  // changes.
  std::mutex nameMutex_;
  std::string name_;
  std::string published_;
  // The watchdog's sleep, woken only to end.
  std::mutex mutex_;
  std::condition_variable quit_;
  bool quitting_ = false;
  std::thread thread_;
};

}  // namespace pellamy
