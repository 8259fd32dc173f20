/*
 * Stands in for an on-screen character window by recording each change in public fields, so a
 * session can run without a display and be inspected afterwards. Each state-changing call writes
 * its word to the journal first and then updates the fields; nothing is drawn and no real timer
 * ticks.
 */
#include "character/headless/headless_character_window.h"

#include "base/last_error.h"

namespace pellamy {

HeadlessCharacterWindow::HeadlessCharacterWindow(WindowHandle handle) : handle_(handle) {}

void HeadlessCharacterWindow::Note(const char* word) {
  if (journal != nullptr) journal->push_back(word);
}

bool HeadlessCharacterWindow::StartAnimationTimer() {
  Note("timer-start");
  // The attempt is in the journal by now, but a failed start leaves timerRunning as it was.
  if (timerFailureCode != 0) {
    SetLastErrorCode(timerFailureCode);
    return false;
  }
  timerRunning = true;
  return true;
}

void HeadlessCharacterWindow::StopAnimationTimer() {
  Note("timer-stop");
  timerRunning = false;
}

void HeadlessCharacterWindow::SetComposition(const Composition& c, const TextState& t) {
  Note("composition");
  composition = c;
  text = t;
  hasPicture = c.picture.HasPixels();
  hasRegion = true;
  ++rebuilds;
}

void HeadlessCharacterWindow::ReleasePicture() {
  Note("release-picture");
  hasPicture = false;
}

void HeadlessCharacterWindow::Show() {
  Note("show");
  visible = true;
}

void HeadlessCharacterWindow::Hide() {
  Note("hide");
  visible = false;
}

void HeadlessCharacterWindow::Place(const WindowPlacement& p) {
  Note("place");
  if (p.move) {
    x = p.x;
    y = p.y;
  }
  if (p.resize) {
    width = p.width;
    height = p.height;
  }
  // Kept whole, so a placement that neither moves nor resizes is still recorded and counted.
  lastPlacement = p;
  ++placements;
}

void HeadlessCharacterWindow::MoveTopmost(int32_t newX, int32_t newY) {
  Note("move-topmost");
  x = newX;
  y = newY;
  ++topmostMoves;
}

void HeadlessCharacterWindow::PostModuleLoaded() {
  Note("module-loaded");
  ++moduleLoadedPosts;
}

}  // namespace pellamy
