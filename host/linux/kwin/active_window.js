// Loaded into KWin by pellamy (over org.kde.kwin.Scripting): reports the
// active window to that pellamy whenever it may have changed: another window
// activated (or none), the active window moved or resized, a window
// minimised or restored. pellamy puts the line that defines pellamyService,
// its own bus name, before this text.
//
// The report is one JSON text: {present, id, x11, x, y, width, height,
// minimized, resourceClass, caption}; x11 is the X window of an XWayland
// window, 0 for a Wayland one. KWin 6 names the workspace's members
// activeWindow, windowActivated; KWin 5 activeClient, clientActivated.
var kwin6 = workspace.windowActivated !== undefined;
var watched = {};

function activeWindow() {
  return kwin6 ? workspace.activeWindow : workspace.activeClient;
}

function report() {
  var w = activeWindow();
  var state = {present: false};
  if (w) {
    var g = w.frameGeometry;
    state = {
      present: true,
      id: String(w.internalId),
      x11: w.windowId ? Number(w.windowId) : 0,
      x: Math.round(g.x),
      y: Math.round(g.y),
      width: Math.round(g.width),
      height: Math.round(g.height),
      minimized: !!w.minimized,
      resourceClass: String(w.resourceClass || ""),
      caption: String(w.caption || "")
    };
  }
  callDBus(pellamyService, "/ActiveWindow", "org.pellamy.ActiveWindow", "Report",
           JSON.stringify(state));
}

function watch(w) {
  if (!w) return;
  var id = String(w.internalId);
  if (watched[id]) return;
  watched[id] = true;
  var reportIfActive = function() {
    var a = activeWindow();
    if (a && String(a.internalId) === id) report();
  };
  w.frameGeometryChanged.connect(reportIfActive);
  w.minimizedChanged.connect(report);
  w.captionChanged.connect(reportIfActive);
}

(kwin6 ? workspace.windowActivated : workspace.clientActivated).connect(function(w) {
  watch(w);
  report();
});
watch(activeWindow());
report();
