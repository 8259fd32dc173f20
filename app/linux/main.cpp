// pellamy: the desktop character host on Linux (X11).
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QSessionManager>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/host_texts.h"
#include "app/linux/application.h"
#include "app/linux/host_dialogs.h"
#include "app/linux/run_question.h"
#include "app/ui_texts.h"
#include "character/character_window.h"

namespace {

constexpr char kUsage[] =
    "usage: pellamy [--settings FILE] [--trust] [MODULE]\n"
    "       pellamy [--settings FILE] --watch SOURCE   build SOURCE, run it, reload it on saves\n"
    "\n"
    "A module draws its character, shows its menus and dialogs, plays sounds and keeps\n"
    "values in its settings files. Before a module may start programs (which can do\n"
    "anything with your rights), pellamy asks; the answer is kept for that very file.\n"
    "No question is asked for the samples installed with pellamy, for a module built\n"
    "by --watch from your own source, and for a module named after --trust.\n";

struct Arguments {
  std::string settings;
  std::string module;
  std::string watch;
  bool trust = false;
};

// False with a message for a usage error. Options take their value as the
// next argument or after "="; "--" ends the options.
bool ParseArguments(const std::vector<std::string>& args, Arguments& out, std::string& problem) {
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg.rfind("--settings", 0) == 0 &&
               (arg.size() == 10 || arg[10] == '=')) {
      if (arg.size() > 10) {
        out.settings = arg.substr(11);
      } else if (i + 1 < args.size()) {
        out.settings = args[++i];
      } else {
        problem = "--settings needs FILE";
        return false;
      }
      if (out.settings.empty()) {
        problem = "--settings needs FILE";
        return false;
      }
    } else if (!optionsDone && arg.rfind("--watch", 0) == 0 && (arg.size() == 7 || arg[7] == '=')) {
      if (arg.size() > 7) {
        out.watch = arg.substr(8);
      } else if (i + 1 < args.size()) {
        out.watch = args[++i];
      }
      if (out.watch.empty()) {
        problem = "--watch needs SOURCE";
        return false;
      }
    } else if (!optionsDone && arg == "--trust") {
      out.trust = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option '" + arg + "'";
      return false;
    } else if (!out.module.empty() || !out.watch.empty()) {
      problem = "more than one module given";
      return false;
    } else {
      out.module = arg;
    }
  }
  if (!out.watch.empty() && !out.module.empty()) {
    problem = "more than one module given";
    return false;
  }
  if (out.trust && out.module.empty()) {
    problem = "--trust needs MODULE";
    return false;
  }
  return true;
}

// A signal to end is passed to a thread of its own through a socket pair,
// since nothing else may be done in a signal handler; that thread stops a
// script that is running (the GUI thread may be inside one) and has the
// program end on the GUI thread.
int signalSockets[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(signalSockets[0], &byte, 1);
}

void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

// The toolkit ends the process with exit() when the X connection breaks:
// the module is unloaded on the way out, while the application still lives.
pellamy::ApplicationObject* liveApplication = nullptr;

void OnProcessExit() {
  if (liveApplication != nullptr) liveApplication->DisplayLost();
}

// Module pixels are screen pixels: no scaling by the toolkit. On a
// Wayland session the program runs through XWayland, where the desktop's
// windows can be asked about.
void PrepareEnvironment() {
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  if (std::getenv("DISPLAY") != nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--version") {
      std::printf("pellamy %s\n", PELLAMY_VERSION);
      return 0;
    }
    if (arg == "--help") {
      std::printf("%s", kUsage);
      return 0;
    }
  }
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::fprintf(stderr, "pellamy: no X display (DISPLAY is not set)\n");
    return 1;
  }
  PrepareEnvironment();
  // The toolkit reads options of its own from the arguments it is given
  // (plugin folders, style sheets), wherever they stand: it is given only
  // the program's name, and every argument is ours.
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argv[0], nullptr};
  if (argc == 3 && std::strcmp(argv[1], pellamy::kAskStopRunOption) == 0)
    return pellamy::RunQuestionMain(toolkitArgc, toolkitArgv, argv[2]);

  QApplication application(toolkitArgc, toolkitArgv);
  // Every window of the program carries this WM_CLASS class, so that the
  // tracking of this and of every other instance passes over them.
  QCoreApplication::setApplicationName(QString::fromUtf8(pellamy::kCharacterWindowClass));
  // Its dialogs and message boxes show the program's icon in a task bar
  // (_NET_WM_ICON), not the desktop's generic one.
  QApplication::setWindowIcon(pellamy::ProgramIcon());
  QApplication::setQuitOnLastWindowClosed(false);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Arguments arguments;
  std::string problem;
  if (!ParseArguments(args, arguments, problem)) {
    std::fprintf(stderr, "pellamy: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }

  auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) {
    std::fprintf(stderr, "pellamy: the X display cannot be used\n");
    return 1;
  }
  xcb_connection_t* connection = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

  const bool japanese = pellamy::IsJapaneseLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                                  std::getenv("LANG"));
  const std::string settings =
      arguments.settings.empty()
          ? pellamy::DefaultSettingsFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
          : arguments.settings;
  // The toolkit's own texts (the file dialog's, for one) in Japanese too.
  QTranslator toolkitTexts;
  if (japanese && toolkitTexts.load(QLocale(QLocale::Japanese), "qtbase", "_",
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&toolkitTexts);
  }

  pellamy::ApplicationObject app(connection, root, settings, japanese);

  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) == 0) {
    std::thread([&app] {
      char byte = 0;
      while (read(signalSockets[1], &byte, 1) == 1) app.EndRequested();
    }).detach();
    CatchEndSignals();
  }
  liveApplication = &app;
  std::atexit(OnProcessExit);
  // The session's end: the module is unloaded before the program goes.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                   [&app](QSessionManager&) { app.EndSession(); });
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                   [&app] { app.EndSession(); });

  // Started from inside the event loop: an end asked for while the start
  // is still in a modal loop (an error box) then ends that loop as well.
  QTimer::singleShot(0, &application, [&app, &arguments] {
    app.Start(arguments.module, arguments.watch, arguments.trust);
  });
  const int status = QApplication::exec();
  liveApplication = nullptr;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_IGN);
  return status;
}
