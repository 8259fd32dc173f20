#pragma once
#include <atomic>
#include <string>

namespace pellamy {

// The question whether to stop a script run that does not end. The GUI
// thread is inside that run, so the box cannot be the toolkit's in this
// process: the watchdog's thread starts this program again as a helper
// (`pellamy --ask-stop-run NAME`), which shows the box on a connection of
// its own and answers with its exit status.
inline constexpr char kAskStopRunOption[] = "--ask-stop-run";

class RunQuestion {
 public:
  // True to stop the run. Called on the watchdog's thread; waits for the
  // user's answer. A helper that cannot be started, or ends without an
  // answer, counts as Wait.
  bool Ask(const std::string& moduleNameCp932);
  // Ends a helper still asking (the program is ending); its question
  // counts as Wait.
  void Close();

 private:
  std::atomic<int> helper_{0};
  std::atomic<bool> closed_{false};
};

// The helper's side: shows the box for the module's name (UTF-8); exit
// status 0 for Stop, 1 for Wait.
int RunQuestionMain(int argc, char** argv, const std::string& moduleNameUtf8);

}  // namespace pellamy
