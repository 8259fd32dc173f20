/*
 * Turns one JSON report into a CompositorWindow, built aside and handed over only when a window is
 * present, so NoWindow leaves the caller's window as it was.
 */
#include "host/linux/window_report.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pellamy {

SourceAnswer ReadWindowReport(std::string_view json, CompositorWindow& window) {
  const QJsonObject state =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())))
          .object();
  if (!state.value("present").toBool()) return SourceAnswer::NoWindow;
  CompositorWindow w;
  w.key = state.value("id").toString().toStdString();
  w.x11Window = static_cast<uint32_t>(state.value("x11").toDouble());
  const int x = state.value("x").toInt(), y = state.value("y").toInt();
  // Position and size become edges: x 10 and width 300 give a right edge of 310.
  w.frame = Rect{x, y, x + state.value("width").toInt(), y + state.value("height").toInt()};
  w.minimized = state.value("minimized").toBool();
  w.appClass = state.value("resourceClass").toString().toStdString();
  w.title = state.value("caption").toString().toStdString();
  // Keeps the key usable for a report without an id.
  if (w.key.empty()) w.key = w.title;
  window = std::move(w);
  return SourceAnswer::Window;
}

}  // namespace pellamy
