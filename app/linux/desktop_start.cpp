/*
 * Keeps the desktop's autostart entry, with the file's existence as the only on/off state, so each
 * call looks at the disk afresh.
 */
#include "app/desktop_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>

#include "app/start_with_desktop.h"

namespace pellamy {
namespace {

QString EntryPath() {
  return QString::fromStdString(
      StartWithDesktopEntryPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

}  // namespace

bool StartsWithDesktop() {
  const QString path = EntryPath();
  return !path.isEmpty() && QFileInfo::exists(path);
}

bool StartWithDesktop(const std::string& modulePath) {
  const QString path = EntryPath();
  if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  const std::string entry =
      StartWithDesktopEntry(QCoreApplication::applicationFilePath().toStdString(), modulePath);
  // The old entry stays whole until commit() replaces it; an earlier failed write makes commit()
  // return false, so write() needs no check of its own.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(entry.data(), static_cast<qint64>(entry.size()));
  return file.commit();
}

void StopStartingWithDesktop() {
  const QString path = EntryPath();
  if (!path.isEmpty()) QFile::remove(path);
}

// Rewrites the entry only where one exists, so this call does not switch autostart on.
void FollowCurrentModule(const std::string& modulePath) {
  if (StartsWithDesktop()) StartWithDesktop(modulePath);
}

}  // namespace pellamy
