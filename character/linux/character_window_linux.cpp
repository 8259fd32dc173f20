#include "character/linux/character_window_linux.h"

#include <xcb/shape.h>

#include <QMouseEvent>
#include <algorithm>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ui_texts.h"
#include "character/linux/character_text.h"

namespace pellamy {
namespace {

constexpr int kInitialSize = 32;
// Positions reach the session as their low 16 bits.
constexpr uint32_t kPositionMask = 0xFFFF;

// The picture with alpha 0 wherever the region does not reach.
QImage TransparentOutside(const QImage& picture, const Region& region) {
  QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QRegion clip;
  for (const Rect& r : region.Rects()) clip += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  QPainter painter(&out);
  painter.setClipRegion(clip);
  painter.drawImage(0, 0, picture);
  return out;
}

}  // namespace

LinuxCharacterWindow::LinuxCharacterWindow(ModuleSession& session, xcb_connection_t* connection,
                                           std::function<void()> moduleLoaded,
                                           CharacterWindowStyle style)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                           (style.overrideRedirect ? Qt::X11BypassWindowManagerHint
                                                   : Qt::WindowFlags())),
      session_(session),
      c_(connection),
      style_(style),
      moduleLoaded_(std::move(moduleLoaded)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  if (style_.translucent) {
    setAttribute(Qt::WA_TranslucentBackground);
  } else {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle(QString::fromUtf8(PELLAMY_TEXT_WINDOW_TITLE));
  setGeometry(0, 0, kInitialSize, kInitialSize);
  // The native window exists from now on: its id, shape and properties.
  const auto window = static_cast<xcb_window_t>(winId());
  const xcb_atom_t state = Atom("_NET_WM_STATE");
  const xcb_atom_t skip[] = {Atom("_NET_WM_STATE_SKIP_TASKBAR"), Atom("_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 2, skip);
  countersAtom_ = Atom(kCountersProperty);
  PublishCounters();

  session_.SetCharacterWindow(this);
  // Both timers have the same period: one timer serves both, so that the
  // program wakes ten times a second and not twenty.
  ticker_.setInterval(static_cast<int>(kTimerPeriodMs));
  connect(&ticker_, &QTimer::timeout, this, [this] { Tick(); });
}

LinuxCharacterWindow::~LinuxCharacterWindow() { session_.SetCharacterWindow(nullptr); }

xcb_atom_t LinuxCharacterWindow::Atom(const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

void LinuxCharacterWindow::Tick() {
  if (tracking_) session_.TrackingTick();
  if (animating_) session_.AnimationTick();
}

void LinuxCharacterWindow::RunTicker() {
  if (tracking_ || animating_) {
    if (!ticker_.isActive()) ticker_.start();
  } else {
    ticker_.stop();
  }
}

void LinuxCharacterWindow::StartTracking() {
  tracking_ = true;
  RunTicker();
}

void LinuxCharacterWindow::StopTracking() {
  tracking_ = false;
  RunTicker();
}

WindowHandle LinuxCharacterWindow::Handle() const { return static_cast<WindowHandle>(winId()); }

bool LinuxCharacterWindow::StartAnimationTimer() {
  animating_ = true;
  RunTicker();
  return true;
}

void LinuxCharacterWindow::StopAnimationTimer() {
  animating_ = false;
  RunTicker();
}

void LinuxCharacterWindow::PublishCounters() {
  const uint32_t values[] = {rebuilds_, placements_, topmostMoves_};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(winId()), countersAtom_,
                      XCB_ATOM_CARDINAL, 32, 3, values);
  // The toolkit flushes the connection before its event loop waits.
}

// The region is both outlines of the window: what is drawn and what takes
// clicks, so that a click on a transparent pixel reaches the window below
// with or without a compositor.
void LinuxCharacterWindow::SetShape(const Region& region) {
  // An animation often changes the pixels and keeps the outline.
  if (shapeSet_ && region == shape_) return;
  shape_ = region;
  shapeSet_ = true;
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(region.Rects().size());
  for (const Rect& r : region.Rects()) {
    // The X protocol's coordinates are 16 bits; nothing beyond them shows.
    const int32_t left = std::clamp(r.left, -32768, 32767);
    const int32_t top = std::clamp(r.top, -32768, 32767);
    const int32_t right = std::clamp(r.right, left, left + 65535);
    const int32_t bottom = std::clamp(r.bottom, top, top + 65535);
    if (right <= left || bottom <= top) continue;
    rects.push_back(xcb_rectangle_t{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                    static_cast<uint16_t>(right - left),
                                    static_cast<uint16_t>(bottom - top)});
  }
  const auto window = static_cast<xcb_window_t>(winId());
  for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<uint32_t>(rects.size()), rects.data());
  }
}

void LinuxCharacterWindow::SetComposition(const Composition& composition, const TextState& text) {
  ++rebuilds_;
  picture_ = PictureImage(composition.picture);
  if (!picture_.isNull()) {
    DrawCharacterText(picture_, composition.picture, text, logicalDpiY());
    if (style_.translucent) picture_ = TransparentOutside(picture_, composition.region);
  }
  SetShape(composition.region);
  update();
  PublishCounters();
}

void LinuxCharacterWindow::ReleasePicture() {
  picture_ = QImage();
  update();
}

void LinuxCharacterWindow::Show() { show(); }

void LinuxCharacterWindow::Hide() { hide(); }

void LinuxCharacterWindow::Place(const WindowPlacement& placement) {
  ++placements_;
  if (placement.resize) resize(placement.width, placement.height);
  if (placement.move) move(placement.x, placement.y);
  PublishCounters();
}

void LinuxCharacterWindow::MoveTopmost(int32_t x, int32_t y) {
  ++topmostMoves_;
  move(x, y);
  raise();
  PublishCounters();
}

void LinuxCharacterWindow::PostModuleLoaded() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (moduleLoaded_) moduleLoaded_();
      },
      Qt::QueuedConnection);
}

// One copy of the composed picture; nothing is composed while painting.
void LinuxCharacterWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (style_.translucent) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (picture_.isNull()) painter.fillRect(rect(), Qt::transparent);
  }
  if (picture_.isNull()) return;
  painter.drawImage(0, 0, picture_);
}

void LinuxCharacterWindow::Click(QMouseEvent* event, bool isDouble) {
  int32_t button = 0;
  switch (event->button()) {
    case Qt::LeftButton:
      button = kButtonLeft;
      break;
    case Qt::MiddleButton:
      button = kButtonMiddle;
      break;
    case Qt::RightButton:
      button = kButtonRight;
      break;
    default:
      return;
  }
  const QPoint p = event->position().toPoint();
  session_.CharacterClick(button, isDouble, static_cast<uint32_t>(p.x()) & kPositionMask,
                          static_cast<uint32_t>(p.y()) & kPositionMask);
}

void LinuxCharacterWindow::mousePressEvent(QMouseEvent* event) { Click(event, false); }

void LinuxCharacterWindow::mouseDoubleClickEvent(QMouseEvent* event) { Click(event, true); }

}  // namespace pellamy
