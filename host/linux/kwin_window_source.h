#pragma once
#include <QDBusVirtualObject>
#include <QString>
#include <memory>
#include <string>

#include "host/linux/window_source.h"

namespace pellamy {

// The active window of KWin (KDE Plasma), pushed by a KWin script that
// this source loads over org.kde.kwin.Scripting and starts: the script
// calls Report on this program's own bus name, on every change of the
// active window, its frame or its minimised state. The script is unloaded
// when the source ends.
class KWinWindowSource final : public WindowSource {
 public:
  KWinWindowSource();
  ~KWinWindowSource() override;
  KWinWindowSource(const KWinWindowSource&) = delete;
  KWinWindowSource& operator=(const KWinWindowSource&) = delete;

  SourceAnswer Active(CompositorWindow& window) override;
  // The report as the script sends it (JSON).
  void Report(const QString& json);

 private:
  class Receiver;
  std::unique_ptr<Receiver> receiver_;
  QString pluginName_;
  QString scriptPath_;
  bool loaded_ = false;
  bool reported_ = false;
  SourceAnswer answer_ = SourceAnswer::NoWindow;
  CompositorWindow window_;
};

}  // namespace pellamy
