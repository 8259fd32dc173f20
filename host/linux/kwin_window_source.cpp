/*
 * Keeps the latest active-window report that KWin pushes over the session bus, so a query needs no
 * bus call. Construction registers a bus object, writes a script file and has KWin load and start
 * it; an early return at any step leaves loaded_ false. The script's calls then pass through
 * Receiver to Report, which stores the parsed answer, and Active hands it out. Until a start has
 * succeeded and a first report has come, Active answers Unavailable.
 */
#include "host/linux/kwin_window_source.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "host/linux/window_report.h"

namespace pellamy {

extern const unsigned char kKWinScript[];
extern const size_t kKWinScriptSize;

namespace {

constexpr char kKWinService[] = "org.kde.KWin";
constexpr char kScriptingPath[] = "/Scripting";
constexpr char kScriptingInterface[] = "org.kde.kwin.Scripting";
constexpr char kReportPath[] = "/ActiveWindow";
constexpr char kReportInterface[] = "org.pellamy.ActiveWindow";

QDBusMessage Scripting(const char* method, const QVariantList& arguments) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kKWinService, kScriptingPath, kScriptingInterface, method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call);
}

}  // namespace

// The object the script calls.
class KWinWindowSource::Receiver final : public QDBusVirtualObject {
 public:
  explicit Receiver(KWinWindowSource& source) : source_(source) {}
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.pellamy.ActiveWindow\"><method name=\"Report\">"
        "<arg name=\"state\" type=\"s\" direction=\"in\"/></method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false makes Qt answer the caller with a D-Bus error; a matching call gets an empty
    // reply.
    if (message.interface() != kReportInterface || message.member() != "Report" ||
        message.arguments().size() != 1) {
      return false;
    }
    source_.Report(message.arguments().front().toString());
    connection.send(message.createReply());
    return true;
  }

 private:
  KWinWindowSource& source_;
};

KWinWindowSource::KWinWindowSource() : receiver_(std::make_unique<Receiver>(*this)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kKWinService)) return;
  // The object has to be in place before the script starts, or its first report would find nobody
  // to take it.
  if (!bus.registerVirtualObject(kReportPath, receiver_.get())) return;
  // Each running pellamy loads a script of its own, which calls it by its
  // unique bus name.
  pluginName_ = QStringLiteral("pellamy-active-window-%1").arg(getpid());
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  scriptPath_ = folder + "/" + pluginName_ + ".js";
  QFile file(scriptPath_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  // The variable is defined ahead of the script body, so the name is set before the body runs.
  file.write(QStringLiteral("var pellamyService = \"%1\";\n").arg(bus.baseService()).toUtf8());
  file.write(reinterpret_cast<const char*>(kKWinScript), static_cast<qint64>(kKWinScriptSize));
  file.close();
  const QDBusMessage loaded = Scripting("loadScript", {scriptPath_, pluginName_});
  // An error reply fails the first test; a negative number from loadScript also counts as failure.
  if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty() ||
      loaded.arguments().front().toInt() < 0) {
    QFile::remove(scriptPath_);
    return;
  }
  loaded_ = Scripting("start", {}).type() == QDBusMessage::ReplyMessage;
}

KWinWindowSource::~KWinWindowSource() {
  // The name is set only once the bus object is registered, so an empty one means no script was
  // written or loaded.
  if (!pluginName_.isEmpty()) {
    Scripting("unloadScript", {pluginName_});
    QFile::remove(scriptPath_);
  }
  QDBusConnection::sessionBus().unregisterObject(kReportPath);
}

void KWinWindowSource::Report(const QString& json) {
  reported_ = true;
  answer_ = ReadWindowReport(json.toStdString(), window_);
}

SourceAnswer KWinWindowSource::Active(CompositorWindow& window) {
  if (!loaded_ || !reported_) return SourceAnswer::Unavailable;
  if (answer_ == SourceAnswer::Window) window = window_;
  return answer_;
}

}  // namespace pellamy
