#include "app/linux/application.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "app/desktop_start.h"
#include "app/host_rules.h"
#include "app/linux/host_dialogs.h"
#include "app/ui_texts.h"
#include "character/recent_modules.h"
#include "character/error_messages.h"
#include "engine/script_engine.h"
#include "host/digest.h"
#include "host/linux/icon_file.h"
#include "host/linux/qt_text.h"
#include "host/linux/x11_atoms.h"
#include "host/null_services.h"
#include "host/text.h"
#include "module/format.h"
#include "module/loaded_module.h"
#include "natives/random_source.h"

namespace pellamy {
namespace {

// An editor's save may come as several writes and a rename: the build
// waits until the watched files have been quiet this long.
constexpr int kSettleMs = 200;

// The module's icon of a size (small 16 x 16, large 32 x 32): the second
// icon of that size when it can be read, else the first; null when neither.
QIcon ModuleIcon(const ScriptEngine& engine, bool small) {
  const ModuleImage& image = engine.Module().Image();
  const size_t second = small ? fmt::kIconSmall2 : fmt::kIconLarge2;
  const size_t first = small ? fmt::kIconSmall : fmt::kIconLarge;
  for (size_t slot : {second, first}) {
    BlobView bytes;
    if (!image.IconAt(slot, bytes)) continue;
    const std::vector<uint8_t> file = IconFileFromImage(bytes.data, bytes.size);
    if (file.empty()) continue;
    QImage icon;
    if (icon.loadFromData(file.data(), static_cast<int>(file.size()), "ICO") && !icon.isNull())
      return QIcon(QPixmap::fromImage(icon));
  }
  return QIcon();
}

// On XWayland the character places itself; where the compositor draws no
// X shape (wlroots, or a compositor not known to), its picture carries its
// transparency.
CharacterWindowStyle CharacterStyleFor(DesktopSession session) {
  switch (session) {
    case DesktopSession::X11:
      return {};
    case DesktopSession::KWin:
    case DesktopSession::Gnome:
      return {.overrideRedirect = true, .translucent = false};
    case DesktopSession::Sway:
    case DesktopSession::OtherWayland:
      break;
  }
  return {.overrideRedirect = true, .translucent = true};
}

}  // namespace

ApplicationObject::ApplicationObject(xcb_connection_t* connection, xcb_window_t root,
                                     std::string settingsPath, bool japanese)
    : connection_(connection),
      texts_(japanese ? JapaneseTexts() : EnglishTexts()),
      language_(japanese ? UiLanguage::Japanese : UiLanguage::English),
      settingsPath_(settingsPath),
      host_(connection, root, settingsPath),
      session_(host_.Services(), settingsPath),
      trust_(
          *host_.Services().profile, *host_.Services().files, settingsPath, Sha256Hex,
          [this](const TrustQuestion& question) {
            OwnedDialogScope owned;
            RefreshMenu();
            const TrustAnswer answer =
                AskModuleTrust(TrustQuestionTextsFor(question, language_), programIcon_);
            return answer;
          },
          [this](const std::string& path, std::string& origin) {
            return host_.Services().files->DownloadMark(path, origin);
          }) {
  host_.dialogs.texts.inputCaption = texts_.inputCaption;
  host_.dialogs.texts.inputRefused = japanese ? PELLAMY_JA_INPUT_REFUSED : PELLAMY_EN_INPUT_REFUSED;
  host_.dialogs.texts.ok = texts_.ok;
  host_.dialogs.texts.cancel = texts_.cancel;
  host_.dialogs.texts.buttonLabel = [this](int32_t answer) { return ButtonLabel(texts_, answer); };
  host_.menus.deliver = [this](uint32_t id) {
    window_->CatchUp();
    session_.MenuCommand(0, id, 0);
  };
  host_.profile.settingsWriteFailed = [this](const std::string& key) {
    if (unsaved_.Due(key)) ReportUnsavedSettings();
  };
  session_.SetLanguage(language_);
  session_.SetErrorSink(
      [this](uint32_t code, const std::string& label) { ReportError(code, label); });
  session_.SetTrustGate([this](ScriptEngine& engine) { trust_.Decide(engine); });
  // The samples installed with the program are trusted as the program is.
  const QString samples =
      QDir(QCoreApplication::applicationDirPath() + "/../share/pellamy/samples").canonicalPath();
  if (!samples.isEmpty()) trust_.TrustFolder(samples.toStdString());
  window_ = std::make_unique<LinuxCharacterWindow>(
      session_, connection, QString::fromUtf8(PELLAMY_TEXT_WINDOW_TITLE),
      [this] { OnModuleLoaded(); }, CharacterStyleFor(host_.Session()), &host_.screen,
      host_.Scale().textDpi);
  // A compositor's window source tells no change: its answers are asked for.
  if (host_.Session() == DesktopSession::X11) window_->FollowDesktop(host_.desktop);
  programIcon_ = ProgramIcon();
  SeedRandom(host_.Services().clock->TickCount());
  watchdog_ = std::make_unique<RunWatchdog>(
      kRunLimit, [this](const std::string& moduleName) { return question_.Ask(moduleName); });
  session_.SetWatchdog(watchdog_.get());
}

ApplicationObject::~ApplicationObject() {
  session_.SetWatchdog(nullptr);
  question_.Close();
  watchdog_.reset();
}

void ApplicationObject::Start(const std::string& startupModule, const std::string& watchedSource,
                              bool trustStartup) {
  BuildMenu();
  tray_.setIcon(programIcon_);
  tray_.setToolTip(QString::fromUtf8(PELLAMY_TEXT_TIP_NO_MODULE));
  tray_.setContextMenu(&menu_);
  connect(&tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
  tray_.show();
  TellWhenNoTray();
  ShowTrackingNotice();
  window_->StartTracking();
  if (!watchedSource.empty()) {
    reload_ =
        std::make_unique<LiveReload>(session_, trust_, *host_.Services().files, watchedSource);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
      if (reload_->Watch().ChangedSinceBuild()) BuildWatchedSource();
      ArmWatcher();
    });
    // The folders' other files change too (the module's own settings file
    // may be written every tick): only a change to a watched file starts
    // the wait again, or such a module would never be rebuilt.
    auto changed = [this](const QString&) {
      ArmWatcher();
      if (reload_->Watch().Touched()) settle_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    BuildWatchedSource();
  } else if (!startupModule.empty()) {
    if (trustStartup) trust_.TrustPath(host_.Services().files->AbsolutePath(startupModule));
    session_.LoadModule(startupModule);
  }
  RefreshMenu();
}

// A build refused (one under way, or an error box of the load with its
// event loop): a save meanwhile is built once they are over.
void ApplicationObject::BuildWatchedSource() {
  const bool started = reload_->Build([this] {
    QMetaObject::invokeMethod(
        this, [this] { WatchedSourceBuilt(); }, Qt::QueuedConnection);
  });
  if (!started) settle_.start();
}

void ApplicationObject::WatchedSourceBuilt() {
  std::vector<std::string> errors;
  const bool built = reload_->Finish(errors);
  // The session has ended meanwhile (Exit, a signal, the display gone).
  if (ended_) return;
  ArmWatcher();
  if (built) {
    const LiveReload::Loaded loaded = reload_->Load();
    RefreshMenu();
    if (loaded.reload) {
      std::fprintf(stderr, "%s\n", loaded.line.c_str());
      std::fflush(stderr);
    }
    if (loaded.afterFailure) {
      tray_.showMessage(
          QString::fromUtf8(language_ == UiLanguage::Japanese ? PELLAMY_JA_RELOADED_TITLE
                                                              : PELLAMY_EN_RELOADED_TITLE),
          QString::fromStdString(reload_->Watch().Source()), QSystemTrayIcon::Information);
    }
    return;
  }
  for (const std::string& line : errors) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  tray_.showMessage(
      QString::fromUtf8(language_ == UiLanguage::Japanese ? PELLAMY_JA_BUILD_FAILED_TITLE
                                                          : PELLAMY_EN_BUILD_FAILED_TITLE),
      errors.empty() ? QString() : QString::fromStdString(errors.front()),
      QSystemTrayIcon::Critical);
}

// Each watched file and its folder: an editor that saves by writing a new
// file and renaming it over the old one leaves the watcher on a file that
// is gone, so the paths are added again after every change.
void ApplicationObject::ArmWatcher() {
  QStringList paths;
  for (const std::string& file : reload_->Watch().Files()) {
    const QFileInfo info(QString::fromStdString(file));
    if (info.exists()) paths << info.absoluteFilePath();
    if (info.absoluteDir().exists()) paths << info.absolutePath();
  }
  paths.removeDuplicates();
  const QStringList watched = watcher_.files() + watcher_.directories();
  QStringList missing;
  for (const QString& path : paths) {
    if (!watched.contains(path)) missing << path;
  }
  if (!missing.isEmpty()) watcher_.addPaths(missing);
}

// Shown in the error box and, for a user who started the program from a
// terminal, on standard error in the form `plw run` uses.
void ApplicationObject::ReportError(uint32_t code, const std::string& label) {
  const SourceMap::Place& place = session_.ReportedPlace();
  const std::string& detail = session_.ReportedDetail();
  std::fprintf(stderr, "%s%s%s\n", ErrorLineUtf8(code, label, language_).c_str(),
               detail.empty() ? "" : Cp932ToUtf8(" " + detail).c_str(),
               Cp932ToUtf8(place.Suffix()).c_str());
  std::fflush(stderr);
  // Ending: the run was stopped for the end, or there is no display to show
  // a box on.
  if (ending_ || displayLost_) return;
  host_.dialogs.ShowMessageBox(window_->Handle(),
                               ErrorBoxText(code, label, detail, place, language_),
                               ErrorCaption(language_), kMbIconWarning | kMbOk);
}

// Once a run (UnsavedSettingsNotice says when), on standard error and in
// the tray.
void ApplicationObject::ReportUnsavedSettings() {
  const UnsavedSettingsTexts texts = UnsavedSettingsTextsFor(settingsPath_, language_);
  std::fputs(texts.line.c_str(), stderr);
  std::fflush(stderr);
  if (displayLost_ || !tray_.isVisible()) return;
  tray_.showMessage(QString::fromStdString(texts.title), QString::fromStdString(texts.text),
                    QSystemTrayIcon::Warning);
}

void ApplicationObject::Exit() {
  EndSession();
  QApplication::exit(0);
}

// Without a notification area the menu, Exit included, cannot be reached:
// say how else to end the program. A tray is there when an XEmbed tray owns
// its selection on the screen, or when the StatusNotifierItem watcher has a
// host. The watcher is asked without blocking: the program answers the
// desktop's calls meanwhile (a panel may be asking it about its icon).
void ApplicationObject::TellWhenNoTray() {
  const char kTraySelection[] = "_NET_SYSTEM_TRAY_S0";
  const xcb_atom_t selection = InternAtom(connection_, kTraySelection, true);
  bool xembed = false;
  if (selection != XCB_ATOM_NONE) {
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection), nullptr);
    xembed = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
  }
  if (xembed) return;
  auto tell = [this] {
    std::fprintf(stderr, "%s\n", texts_.noTray);
    std::fflush(stderr);
  };
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    tell();
    return;
  }
  QDBusMessage ask =
      QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                     "org.freedesktop.DBus.Properties", "Get");
  ask << QStringLiteral("org.kde.StatusNotifierWatcher")
      << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
  connect(answer, &QDBusPendingCallWatcher::finished, this, [tell](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<QDBusVariant> reply = *call;
    call->deleteLater();
    if (reply.isError() || !reply.value().variant().toBool()) tell();
  });
}

void ApplicationObject::EndRequested() {
  if (ending_.exchange(true)) return;
  watchdog_->EndRequested();
  question_.Close();
  QMetaObject::invokeMethod(
      this, [this] { Exit(); }, Qt::QueuedConnection);
}

void ApplicationObject::DisplayLost() {
  if (ended_) return;
  displayLost_ = true;
  std::fprintf(stderr, "pellamy: the display went away; unloading the module\n");
  std::fflush(stderr);
  // Nothing may be shown or asked of the display any more: the natives then
  // answer as a host without dialogs, menus or desktop does.
  Host& services = host_.Services();
  services.dialogs = &NullDialogs();
  services.menus = &NullMenus();
  services.desktop = &NullDesktop();
  session_.SetCharacterWindow(nullptr);
  ended_ = true;
  session_.UnloadModule();
}

void ApplicationObject::EndSession() {
  if (ended_) return;
  ended_ = true;
  session_.UnloadModule();
  window_->StopTracking();
  tray_.hide();
}

// ---- Notification-area icon ---------------------------------------------

// Once a run, on standard error and as the tray's notification.
void ApplicationObject::ShowTrackingNotice() {
  const bool ja = language_ == UiLanguage::Japanese;
  const char* text = "";
  switch (host_.Notice()) {
    case TrackingNotice::None:
      return;
    case TrackingNotice::X11ProgramsOnly:
      text = ja ? PELLAMY_JA_TRACKING_X11_ONLY : PELLAMY_EN_TRACKING_X11_ONLY;
      break;
    case TrackingNotice::NextLogin:
      text = ja ? PELLAMY_JA_TRACKING_NEXT_LOGIN : PELLAMY_EN_TRACKING_NEXT_LOGIN;
      break;
  }
  std::fprintf(stderr, "pellamy: %s\n", text);
  std::fflush(stderr);
  tray_.showMessage(
      QString::fromUtf8(ja ? PELLAMY_JA_TRACKING_CAPTION : PELLAMY_EN_TRACKING_CAPTION),
      QString::fromUtf8(text), QSystemTrayIcon::Information);
}

void ApplicationObject::BuildMenu() {
  menu_.addAction(QString::fromUtf8(texts_.menuChangeModule), this, [this] { ChangeModule(); });
  recentMenu_ = menu_.addMenu(QString::fromUtf8(texts_.menuRecentModules));
  settingAction_ =
      menu_.addAction(QString::fromUtf8(texts_.menuSetting), this, [this] { ShowSetting(); });
  menu_.addSeparator();
  aboutModuleAction_ = menu_.addAction(QString::fromUtf8(texts_.menuAboutModule), this,
                                       [this] { ShowAboutModule(); });
  menu_.addAction(QString::fromUtf8(texts_.menuAbout), this, [this] { ShowAbout(); });
  menu_.addSeparator();
  menu_.addAction(QString::fromUtf8(texts_.menuExit), this, [this] { Exit(); });
  // A panel asks for the menu just before it shows it.
  connect(&menu_, &QMenu::aboutToShow, this, [this] { RefreshMenu(); });
}

void ApplicationObject::RefreshMenu() {
  // While a dialog of the host is open the menu offers nothing.
  const bool open = !OwnedDialogScope::AnyOpen();
  for (QAction* action : menu_.actions()) action->setEnabled(open);
  const bool module = open && session_.CurrentEngine() != nullptr;
  settingAction_->setEnabled(module);
  aboutModuleAction_->setEnabled(module);
  recentMenu_->clear();
  const RecentModuleList list = ReadRecentModules(host_.profile, settingsPath_);
  if (list.empty()) {
    recentMenu_->addAction(QString::fromUtf8(PELLAMY_TEXT_RECENT_NONE))->setEnabled(false);
    return;
  }
  uint32_t entry = 0;
  for (const RecentModule& module : list) {
    ++entry;
    recentMenu_->addAction(FromCp932(RecentModuleItemText(entry, module.name)), this,
                           [this, entry] { LoadRecentModule(entry); });
  }
}

// The icon and tip of the module that became current; a module that has
// gone again by now changes nothing.
void ApplicationObject::OnModuleLoaded() {
  ScriptEngine* engine = session_.CurrentEngine();
  if (engine == nullptr) return;
  DrawAtScale(KeptScale(*engine));
  const QIcon icon = ModuleIcon(*engine, true);
  tray_.setIcon(icon.isNull() ? programIcon_ : icon);
  tray_.setToolTip(FromCp932(TrayTipForModule(engine->Module().ModuleName())));
  RefreshMenu();
  FollowCurrentModule(engine->ModulePath());
}

void ApplicationObject::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
      SystemClick(kButtonLeft);
      break;
    case QSystemTrayIcon::MiddleClick:
      SystemClick(kButtonMiddle);
      break;
    default:
      break;
  }
}

// The cursor in the character window's coordinates, negative left of or
// above it.
void ApplicationObject::SystemClick(int32_t button) {
  const QPoint p = QCursor::pos() - window_->geometry().topLeft();
  const int32_t factor = host_.screen.Factor();
  window_->CatchUp();
  session_.SystemClick(button, ToModulePixels(p.x(), factor), ToModulePixels(p.y(), factor));
}

// ---- Commands -----------------------------------------------------------

void ApplicationObject::LoadRecentModule(uint32_t entry) {
  if (OwnedDialogScope::AnyOpen()) return;
  const RecentModuleList list = ReadRecentModules(host_.profile, settingsPath_);
  if (entry == 0 || entry > list.size()) return;
  session_.LoadModule(list[entry - 1].path);
  RefreshMenu();
}

// The file dialog starts where the current module is, with its name.
void ApplicationObject::ChangeModule() {
  if (OwnedDialogScope::AnyOpen()) return;
  OwnedDialogScope owned;
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowTitle(QString::fromUtf8(PELLAMY_TEXT_OPEN_TITLE));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QString::fromUtf8(PELLAMY_TEXT_OPEN_EXTENSION));
  dialog.setNameFilters({QString::fromUtf8(PELLAMY_TEXT_OPEN_FILTER_MODULES
                                           " (" PELLAMY_TEXT_OPEN_PATTERN_MODULES ")"),
                         QString::fromUtf8(PELLAMY_TEXT_OPEN_FILTER_ALL " (*)")});
  if (const ScriptEngine* engine = session_.CurrentEngine()) {
    const QFileInfo current(QString::fromStdString(engine->ModulePath()));
    dialog.setDirectory(current.absolutePath());
    dialog.selectFile(current.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  session_.LoadModule(dialog.selectedFiles().front().toStdString());
  RefreshMenu();
}

void ApplicationObject::ShowSetting() {
  if (OwnedDialogScope::AnyOpen()) return;
  OwnedDialogScope owned;
  ShowSettingDialog(texts_, session_, [this](int32_t scale) { DrawAtScale(scale); });
}

// The module pixels' factor for a Size: the chosen one or the screen's.
void ApplicationObject::DrawAtScale(int32_t scale) {
  const int32_t factor = FactorOfScale(scale, host_.Scale().factor);
  if (factor == host_.screen.Factor()) return;
  host_.screen.Use(host_.screen.Device(), factor);
  RedrawCharacter(session_);
}

void ApplicationObject::ShowAboutModule() {
  if (OwnedDialogScope::AnyOpen()) return;
  OwnedDialogScope owned;
  AboutContents contents;
  contents.caption = QString::fromUtf8(PELLAMY_TEXT_ABOUT_MODULE_CAPTION);
  if (const ScriptEngine* engine = session_.CurrentEngine()) {
    contents.icon = ModuleIcon(*engine, false);
    contents.name = FromCp932(engine->Module().ModuleName());
    contents.version = FromCp932(engine->Module().ModuleVersionText());
    contents.credit = FromCp932(engine->Module().ModuleCreditText());
    contents.comment = FromCp932(engine->Module().ModuleComment());
    const std::string path = engine->ModulePath();
    const bool ja = language_ == UiLanguage::Japanese;
    switch (trust_.Kept(path)) {
      case KeptTrust::Allowed:
        contents.trustState =
            QString::fromUtf8(ja ? PELLAMY_JA_TRUST_STATE_ALLOWED : PELLAMY_EN_TRUST_STATE_ALLOWED);
        break;
      case KeptTrust::Denied:
        contents.trustState =
            QString::fromUtf8(ja ? PELLAMY_JA_TRUST_STATE_DENIED : PELLAMY_EN_TRUST_STATE_DENIED);
        break;
      case KeptTrust::None:
        break;
    }
    contents.forgetLabel =
        QString::fromUtf8(ja ? PELLAMY_JA_TRUST_FORGET : PELLAMY_EN_TRUST_FORGET);
    contents.forget = [this, path] { trust_.Forget(path); };
  } else {
    contents.name = contents.version = contents.credit = contents.comment =
        QString::fromUtf8(PELLAMY_TEXT_UNKNOWN);
  }
  ShowAboutDialog(texts_, programIcon_, contents);
}

void ApplicationObject::ShowAbout() {
  if (OwnedDialogScope::AnyOpen()) return;
  OwnedDialogScope owned;
  ShowAboutDialog(texts_, programIcon_, AboutContents{});
}

}  // namespace pellamy
