/*
 * Asks the user, through a second process, whether a script run should be stopped. Ask spawns this
 * program again with the module's name and blocks until it ends; RunQuestionMain runs there, shows
 * the box and turns the clicked button into the exit status that Ask reads. Close may come from
 * another thread meanwhile, and the two meet only in the atomics helper_ and closed_.
 */
#include "app/linux/run_question.h"

#include "app/linux/host_dialogs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app/host_texts.h"
#include "app/ui_texts.h"
#include "character/character_window.h"
#include "host/text.h"

extern char** environ;

namespace pellamy {
namespace {

constexpr int kStopStatus = 0;
constexpr int kWaitStatus = 1;

std::string OwnProgram() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // readlink writes no terminating NUL, so the string takes its length from n; on failure it is
  // empty and Ask returns false.
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool RunQuestion::Ask(const std::string& moduleNameCp932) {
  if (closed_) return false;
  std::string program = OwnProgram();
  if (program.empty()) return false;
  std::string option = kAskStopRunOption;
  std::string name = Cp932ToUtf8(moduleNameCp932);
  std::vector<char*> argv{program.data(), option.data(), name.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  helper_ = pid;
  // Close sets closed_ before it reads helper_, and Ask stores helper_ before it reads closed_, so
  // whichever comes second sees the other: if Close still found 0 in helper_, closed_ is already
  // true here and the helper is ended from this side.
  if (closed_) kill(pid, SIGTERM);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  helper_ = 0;
  // Stop needs a normal exit with status 0. A helper ended by SIGTERM fails WIFEXITED, and a click
  // on Stop that Close overtook is dropped by the closed_ test.
  return waited == pid && !closed_ && WIFEXITED(status) && WEXITSTATUS(status) == kStopStatus;
}

void RunQuestion::Close() {
  closed_ = true;
  if (const int pid = helper_.load(); pid > 0) kill(pid, SIGTERM);
}

int RunQuestionMain(int argc, char** argv, const std::string& moduleNameUtf8) {
  QApplication application(argc, argv);
  // The box is one of the program's windows: tracking passes over it.
  QCoreApplication::setApplicationName(QString::fromUtf8(kCharacterWindowClass));
  QApplication::setWindowIcon(ProgramIcon());
  const bool japanese =
      IsJapaneseLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  const QString name = QString::fromUtf8(moduleNameUtf8);
  QMessageBox box;
  box.setWindowTitle(QString::fromUtf8(PELLAMY_TEXT_STUCK_CAPTION));
  box.setIcon(QMessageBox::Warning);
  // The module chose its name: it is shown as it is, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.setText(
      QString::fromUtf8(japanese ? PELLAMY_JA_STUCK_BEFORE_NAME : PELLAMY_EN_STUCK_BEFORE_NAME) +
      name +
      QString::fromUtf8(japanese ? PELLAMY_JA_STUCK_AFTER_NAME : PELLAMY_EN_STUCK_AFTER_NAME));
  box.setInformativeText(QString::fromUtf8(japanese ? PELLAMY_JA_STUCK_ASK : PELLAMY_EN_STUCK_ASK));
  QPushButton* stop =
      box.addButton(QString::fromUtf8(japanese ? PELLAMY_JA_STUCK_STOP : PELLAMY_EN_STUCK_STOP),
                    QMessageBox::AcceptRole);
  box.addButton(QString::fromUtf8(japanese ? PELLAMY_JA_STUCK_WAIT : PELLAMY_EN_STUCK_WAIT),
                QMessageBox::RejectRole);
  box.setDefaultButton(stop);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
  // Esc or closing the box does not make stop the clicked button, so both end as Wait.
  return box.clickedButton() == stop ? kStopStatus : kWaitStatus;
}

}  // namespace pellamy
