// The program's start-up and end around the application object: options,
// the toolkit, signals, and the event loop.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>
#include <QtGui/qguiapplication_platform.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/host_options.h"
#include "app/host_texts.h"
#include "app/linux/application.h"
#include "app/linux/host_dialogs.h"
#include "app/linux/run_question.h"
#include "base/version.h"
#include "character/character_window.h"
#include "host/linux/screen_settings.h"

namespace pellamy {
namespace {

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
ApplicationObject* liveApplication = nullptr;

void OnProcessExit() {
  if (liveApplication != nullptr) liveApplication->DisplayLost();
}

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// No scaling by the toolkit: the character window scales module pixels by
// a whole factor of its own (the toolkit's variables are kept for it). On a
// Wayland session the program runs through XWayland, where the desktop's
// windows can be asked about.
void PrepareEnvironment() {
  KeepToolkitScaleVariables();
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  if (std::getenv("DISPLAY") != nullptr) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

void SetUpToolkit() {
  // Every window of the program carries this WM_CLASS class, so that the
  // tracking of this and of every other instance passes over them.
  QCoreApplication::setApplicationName(QString::fromUtf8(kCharacterWindowClass));
  // Its dialogs and message boxes show the program's icon in a task bar
  // (_NET_WM_ICON), not the desktop's generic one.
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace

int ApplicationObject::Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  HostOptions options;
  std::string problem;
  const bool parsed = ParseHostOptions(args, options, problem);
  if (options.version) {
    std::printf("pellamy %s\n", PELLAMY_VERSION);
    return 0;
  }
  if (options.help) {
    std::printf("%s", HostHelp().c_str());
    return 0;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr, "pellamy: no X display (DISPLAY is not set)\n");
    return 1;
  }
  PrepareEnvironment();
  // The toolkit reads options of its own from the arguments it is given
  // (plugin folders, style sheets), wherever they stand: it is given only
  // the program's name, and every argument is ours.
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argv[0], nullptr};
  if (argc == 3 && std::strcmp(argv[1], kAskStopRunOption) == 0)
    return RunQuestionMain(toolkitArgc, toolkitArgv, argv[2]);

  QApplication toolkit(toolkitArgc, toolkitArgv);
  SetUpToolkit();
  if (!parsed) {
    std::fprintf(stderr, "pellamy: %s\n%s", problem.c_str(), HostUsage().c_str());
    return 2;
  }
  auto* x11 = toolkit.nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) {
    std::fprintf(stderr, "pellamy: the X display cannot be used\n");
    return 1;
  }
  xcb_connection_t* connection = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

  const bool japanese =
      IsJapaneseLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  const std::string settings =
      options.settings.empty()
          ? DefaultSettingsFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
          : options.settings;
  // The toolkit's own texts (the file dialog's, for one) in Japanese too.
  QTranslator toolkitTexts;
  if (japanese && toolkitTexts.load(QLocale(QLocale::Japanese), "qtbase", "_",
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&toolkitTexts);
  }

  ApplicationObject app(connection, root, settings, japanese);
  return app.Exec(toolkit, options);
}

int ApplicationObject::Exec(QApplication& toolkit, const HostOptions& options) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) == 0) {
    std::thread([this] {
      char byte = 0;
      while (read(signalSockets[1], &byte, 1) == 1) EndRequested();
    }).detach();
    CatchEndSignals();
  }
  liveApplication = this;
  std::atexit(OnProcessExit);
  // The session's end: the module is unloaded before the program goes.
  QObject::connect(&toolkit, &QGuiApplication::commitDataRequest, &toolkit,
                   [this](QSessionManager&) { EndSession(); });
  QObject::connect(&toolkit, &QCoreApplication::aboutToQuit, &toolkit, [this] { EndSession(); });

  // Started from inside the event loop: an end asked for while the start
  // is still in a modal loop (an error box) then ends that loop as well.
  QTimer::singleShot(0, &toolkit,
                     [this, &options] { Start(options.module, options.watch, options.trust); });
  const int status = QApplication::exec();
  liveApplication = nullptr;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_IGN);
  return status;
}

}  // namespace pellamy
