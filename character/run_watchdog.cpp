#include "character/run_watchdog.h"

#include <utility>

namespace pellamy {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t MicrosecondsNow() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
          .count());
}

Clock::time_point TimeOf(uint64_t microseconds) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::microseconds(static_cast<int64_t>(microseconds))));
}

}  // namespace

RunWatchdog::RunWatchdog(std::chrono::milliseconds limit, Ask ask)
    : limit_(limit), ask_(std::move(ask)), thread_([this] { Watch(); }) {}

RunWatchdog::~RunWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quitting_ = true;
  }
  quit_.notify_all();
  thread_.join();
}

void RunWatchdog::RunStarted(const std::string& moduleName) {
  stack_.push_back({true, moduleName});
  if (moduleName != published_) {
    published_ = moduleName;
    std::lock_guard<std::mutex> lock(nameMutex_);
    name_ = moduleName;
  }
  Arm();
}

void RunWatchdog::UserWaitStarted() {
  stack_.push_back({false, std::string()});
  Arm();
}

void RunWatchdog::RunEnded() {
  if (!stack_.empty()) stack_.pop_back();
  if (!stack_.empty()) {
    const Entry& top = stack_.back();
    if (top.run && top.moduleName != published_) {
      published_ = top.moduleName;
      std::lock_guard<std::mutex> lock(nameMutex_);
      name_ = top.moduleName;
    }
  }
  Arm();
}

void RunWatchdog::UserWaitEnded() { RunEnded(); }

// Publishes the innermost entry, from now. A stop raised for the stack
// stays while the stack does; the outermost end takes it back, once the
// thread that raised it has finished raising it.
void RunWatchdog::Arm() {
  if (stack_.empty()) {
    const uint64_t old = state_.exchange(0);
    if ((old & kStopBit) != 0) {
      while (!stop_.load()) std::this_thread::yield();
    }
    stop_.store(false);
    return;
  }
  uint64_t since = MicrosecondsNow();
  if (since <= lastSince_) since = lastSince_ + 1;
  lastSince_ = since;
  const uint64_t fresh = (since << kSinceShift) | (stack_.back().run ? kRunBit : 0);
  uint64_t old = state_.load();
  while (!state_.compare_exchange_weak(old, fresh | (old & kStopBit))) {
  }
}

// Raises the stop flag for the stack that state describes, if it is still
// the one published.
bool RunWatchdog::MarkStopping(uint64_t state) {
  if (state == 0 || (state & kStopBit) != 0) return false;
  if (!state_.compare_exchange_strong(state, state | kStopBit)) return false;
  stop_.store(true);
  return true;
}

void RunWatchdog::EndRequested() {
  ending_.store(true);
  uint64_t state = state_.load();
  while (state != 0 && (state & kStopBit) == 0) {
    if (MarkStopping(state)) break;
    state = state_.load();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  quit_.notify_all();
}

void RunWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  // After a no, the same run is asked about again one limit later.
  uint64_t answered = 0;
  Clock::time_point askAgain;
  while (!quitting_) {
    const uint64_t state = state_.load();
    const bool watched = (state & kRunBit) != 0 && (state & kStopBit) == 0;
    Clock::time_point due = Clock::now() + limit_;
    if (watched) due = state == answered ? askAgain : TimeOf(state >> kSinceShift) + limit_;
    if (!watched || Clock::now() < due) {
      quit_.wait_until(lock, due, [&] { return quitting_ || state_.load() != state; });
      continue;
    }
    if (ending_.load()) {
      MarkStopping(state);
      continue;
    }
    std::string name;
    {
      std::lock_guard<std::mutex> hold(nameMutex_);
      name = name_;
    }
    lock.unlock();
    const bool stop = ask_(name);
    lock.lock();
    // The answer is for that run only, if it still goes on.
    if (stop && MarkStopping(state)) continue;
    answered = state;
    askAgain = Clock::now() + limit_;
  }
}

}  // namespace pellamy
