#include "character/run_watchdog.h"

#include <utility>

namespace pellamy {

RunWatchdog::RunWatchdog(std::chrono::milliseconds limit, Ask ask)
    : limit_(limit), ask_(std::move(ask)), thread_([this] { Watch(); }) {}

RunWatchdog::~RunWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RunWatchdog::RunStarted(const std::string& moduleName) { Push({true, moduleName}); }
void RunWatchdog::RunEnded() { Pop(); }
void RunWatchdog::UserWaitStarted() { Push({false, std::string()}); }
void RunWatchdog::UserWaitEnded() { Pop(); }

void RunWatchdog::EndRequested() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    if (!stack_.empty()) stop_ = true;
    ++serial_;
  }
  changed_.notify_all();
}

void RunWatchdog::Push(Entry entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stop belongs to the runs it was asked for: the next outermost run
    // starts without it.
    if (stack_.empty()) stop_ = false;
    stack_.push_back(std::move(entry));
    ++serial_;
  }
  changed_.notify_all();
}

void RunWatchdog::Pop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stack_.empty()) stack_.pop_back();
    if (stack_.empty()) stop_ = false;
    ++serial_;
  }
  changed_.notify_all();
}

void RunWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (stack_.empty() || !stack_.back().run || stop_) {
      changed_.wait(lock);
      continue;
    }
    // The innermost activity is a run: it may go on for the limit.
    const uint64_t watched = serial_;
    if (changed_.wait_for(lock, limit_, [&] { return quit_ || serial_ != watched; })) continue;
    if (ending_) {
      stop_ = true;
      continue;
    }
    const std::string name = stack_.back().moduleName;
    lock.unlock();
    const bool stop = ask_(name);
    lock.lock();
    // The answer is for that run only, if it still goes on.
    if (stop && serial_ == watched) stop_ = true;
  }
}

}  // namespace pellamy
