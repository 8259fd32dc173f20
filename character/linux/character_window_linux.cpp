#include "character/linux/character_window_linux.h"

#include <xcb/shape.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "character/linux/character_text.h"
#include "engine/script_engine.h"
#include "host/linux/linux_host.h"

namespace pellamy {
namespace {

constexpr int kInitialSize = 32;
// Window managers nest a client this deep in their frames at most.
constexpr int kMaxFrameDepth = 8;

// A region's rectangles in screen pixels, where the X protocol's 16-bit
// coordinates reach.
std::vector<xcb_rectangle_t> ScreenRectangles(const Region& region, int32_t factor) {
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(region.Rects().size());
  for (const Rect& r : region.Rects()) {
    const auto clamped = [factor](int32_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * factor, -32768, 32767 + 65535));
    };
    const int32_t left = std::min(clamped(r.left), 32767);
    const int32_t top = std::min(clamped(r.top), 32767);
    const int32_t right = std::clamp(clamped(r.right), left, left + 65535);
    const int32_t bottom = std::clamp(clamped(r.bottom), top, top + 65535);
    if (right <= left || bottom <= top) continue;
    rects.push_back(xcb_rectangle_t{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                    static_cast<uint16_t>(right - left),
                                    static_cast<uint16_t>(bottom - top)});
  }
  return rects;
}

// The picture with alpha 0 wherever the region does not reach.
QImage TransparentOutside(const QImage& picture, const Region& region, int32_t factor) {
  QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QRegion clip;
  for (const xcb_rectangle_t& r : ScreenRectangles(region, factor))
    clip += QRect(r.x, r.y, r.width, r.height);
  QPainter painter(&out);
  painter.setClipRegion(clip);
  painter.drawImage(0, 0, picture);
  return out;
}

bool SamePicture(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         a.rowStride == b.rowStride && a.info == b.info && a.palette == b.palette &&
         a.rows == b.rows;
}

bool SameText(const TextState& a, const TextState& b) {
  return a.textFace == b.textFace && a.textPointSize == b.textPointSize &&
         a.textColor == b.textColor && a.text == b.text && a.textRect == b.textRect &&
         a.textFormat == b.textFormat;
}

}  // namespace

LinuxCharacterWindow::LinuxCharacterWindow(ModuleSession& session, xcb_connection_t* connection,
                                           const QString& title, std::function<void()> moduleLoaded,
                                           CharacterWindowStyle style, ScaledDesktop* screen,
                                           int textDpi)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                           (style.overrideRedirect ? Qt::X11BypassWindowManagerHint
                                                   : Qt::WindowFlags())),
      session_(session),
      c_(connection),
      style_(style),
      screen_(screen),
      textDpi_(textDpi),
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
  setWindowTitle(title);
  setGeometry(0, 0, kInitialSize, kInitialSize);
  // The native window exists from now on: its id, shape and properties.
  stateAtom_ = Atom("_NET_WM_STATE");
  skipAtoms_[0] = Atom("_NET_WM_STATE_SKIP_TASKBAR");
  skipAtoms_[1] = Atom("_NET_WM_STATE_SKIP_PAGER");
  countersAtom_ = Atom(kCountersProperty);
  PublishCounters();
  noShadowAtom_ = Atom("_COMPTON_SHADOW");
  AskForNoShadow(static_cast<xcb_window_t>(winId()));
  QCoreApplication::instance()->installNativeEventFilter(this);

  session_.SetCharacterWindow(this);
  // Both timers have the same period: one timer serves both, so that the
  // program wakes ten times a second and not twenty, or less.
  ticker_.setSingleShot(true);
  ticker_.setTimerType(Qt::PreciseTimer);
  connect(&ticker_, &QTimer::timeout, this, [this] { OnTicker(); });
}

LinuxCharacterWindow::~LinuxCharacterWindow() {
  if (desktop_ != nullptr) desktop_->changed = nullptr;
  QCoreApplication::instance()->removeNativeEventFilter(this);
  session_.SetCharacterWindow(nullptr);
}

// Waits for the server's reply, a full round trip, so it is meant for setup and not for each
// frame. The 0 asks the server to create a missing atom; a failed request gives XCB_ATOM_NONE. The
// reply is allocated by xcb and released with free.
xcb_atom_t LinuxCharacterWindow::Atom(const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

void LinuxCharacterWindow::Tick() {
  if (tracking_) {
    if (desktop_ != nullptr) desktop_->TakeChanges();
    const ScriptEngine* engine = session_.CurrentEngine();
    trackedEngine_ = engine;
    trackedFollow_ = engine != nullptr && engine->Character().followForeground;
    session_.TrackingTick();
  }
  if (animating_) session_.AnimationTick();
}

// The ticks slept through: the tracking ticks among them could change
// nothing, the animation ticks only counted down.
// A module loaded meanwhile counts from its load: the ticks before it were
// another module's.
void LinuxCharacterWindow::OnTicker() {
  inTick_ = true;
  if (loads_ == tickedLoads_) {
    for (uint32_t i = 1; i < armedTicks_ && animating_; ++i) session_.AnimationTick();
  }
  Tick();
  tickedLoads_ = loads_;
  inTick_ = false;
  lastTick_ = std::chrono::steady_clock::now();
  if (tracking_ || animating_) ArmTicker(TicksUntilNeeded());
}

// How many ticks from the last one the next that can change something is.
uint32_t LinuxCharacterWindow::TicksUntilNeeded() {
  if (desktop_ == nullptr) return 1;
  const ScriptEngine* engine = session_.CurrentEngine();
  if (tracking_) {
    // A dialog open (a script's, the host's: the Setting dialog previews
    // through the next refresh) or the error box: every tick, as ever.
    if (session_.ErrorShown() || OwnedDialogScope::AnyOpen() ||
        QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
      return 1;
    if (!desktop_->Settled() || engine != trackedEngine_ || loads_ != tickedLoads_) return 1;
    if (engine != nullptr) {
      const CharacterState& c = engine->Character();
      if (c.followForeground != trackedFollow_ || c.imageChanged || c.positionChanged ||
          c.sizeChanged)
        return 1;
    }
  }
  // Past this the ticker is armed again anyway.
  constexpr uint32_t kLongest = 36000;
  if (!animating_ || engine == nullptr) return kLongest;
  const CharacterState& c = engine->Character();
  if (c.intervalPeriod <= 0) return kLongest;
  // OnInterval runs on the tick that brings the countdown to 0.
  const auto countdown = static_cast<uint32_t>(c.intervalCountdown);
  return countdown == 0 || countdown > kLongest ? kLongest : countdown;
}

// The desktop's events wake the window only while it sleeps past the next
// tick: that tick reads them itself.
void LinuxCharacterWindow::ArmTicker(uint32_t ticks) {
  armedTicks_ = std::max<uint32_t>(ticks, 1);
  if (desktopEvents_ != nullptr) desktopEvents_->setEnabled(armedTicks_ > 1);
  const auto due = lastTick_ + std::chrono::milliseconds(kTimerPeriodMs) * armedTicks_;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
  ticker_.start(static_cast<int>(std::max<int64_t>(left.count(), 0)));
}

void LinuxCharacterWindow::CatchUp() {
  if (inTick_ || !ticker_.isActive() || armedTicks_ <= 1) return;
  if (loads_ != tickedLoads_) return;
  const auto since = std::chrono::steady_clock::now() - lastTick_;
  const auto passed = std::min(
      static_cast<uint32_t>(since / std::chrono::milliseconds(kTimerPeriodMs)), armedTicks_ - 1);
  if (passed == 0) return;
  inTick_ = true;
  for (uint32_t i = 0; i < passed && animating_; ++i) session_.AnimationTick();
  inTick_ = false;
  lastTick_ += std::chrono::milliseconds(kTimerPeriodMs) * passed;
  armedTicks_ -= passed;
}

// Something the next tick may see has happened: the ticker is armed for
// the next tick of the grid, unless it was already.
void LinuxCharacterWindow::WakeForNextTick() {
  if (inTick_ || !ticker_.isActive() || armedTicks_ <= 1) return;
  const auto since = std::chrono::steady_clock::now() - lastTick_;
  const auto passed = static_cast<uint32_t>(since / std::chrono::milliseconds(kTimerPeriodMs)) + 1;
  if (passed < armedTicks_) ArmTicker(passed);
}

void LinuxCharacterWindow::FollowDesktop(X11Desktop& desktop) {
  xcb_connection_t* events = desktop.EventConnection();
  if (events == nullptr) return;
  desktop_ = &desktop;
  desktop.changed = [this] { WakeForNextTick(); };
  desktopEvents_ =
      std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(events), QSocketNotifier::Read);
  connect(desktopEvents_.get(), &QSocketNotifier::activated, this,
          [this] { desktop_->ReadEvents(); });
}

// A refresh follows every run of the module, whatever started it: the
// next tick is to be handed on.
bool LinuxCharacterWindow::IsVisible() const {
  const_cast<LinuxCharacterWindow*>(this)->WakeForNextTick();
  return isVisible();
}

void LinuxCharacterWindow::RunTicker() {
  if (tracking_ || animating_) {
    if (!ticker_.isActive()) {
      lastTick_ = std::chrono::steady_clock::now();
      ArmTicker(1);
    }
  } else {
    ticker_.stop();
  }
}

// The first tracking tick comes as soon as the event loop runs: the
// character appears on its target without waiting a period first.
void LinuxCharacterWindow::StartTracking() {
  tracking_ = true;
  if (ticker_.isActive()) return;
  lastTick_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(kTimerPeriodMs);
  ArmTicker(1);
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
  // Readers depend on this order: rebuilds, placements, topmost moves.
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
  const std::vector<xcb_rectangle_t> rects = ScreenRectangles(region, Factor());
  const auto window = static_cast<xcb_window_t>(winId());
  for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<uint32_t>(rects.size()), rects.data());
  }
}

// Compositors that draw shadows (picom, and compton before it) shadow a
// shaped window's whole rectangle: a dark box around the character.
// _COMPTON_SHADOW 0 is their per-window request for none, read from the
// top-level window: the window manager's frame, made anew each time the
// window is mapped, so it is asked again on every reparenting. xcompmgr
// has no such request.
void LinuxCharacterWindow::AskForNoShadow(xcb_window_t window) {
  const uint32_t noShadow = 0;
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, noShadowAtom_, XCB_ATOM_CARDINAL, 32, 1,
                      &noShadow);
}

xcb_window_t LinuxCharacterWindow::TopLevel() {
  xcb_window_t window = static_cast<xcb_window_t>(winId());
  for (int depth = 0; depth < kMaxFrameDepth; ++depth) {
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    if (tree == nullptr) return window;
    const xcb_window_t parent = tree->parent;
    const xcb_window_t root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE) return window;
    window = parent;
  }
  return window;
}

// The toolkit hands a window no reparenting of its own: it is seen among
// all the connection's events.
bool LinuxCharacterWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & ~0x80) != XCB_REPARENT_NOTIFY) return false;
  const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(message);
  if (reparent->window == static_cast<xcb_window_t>(winId())) AskForNoShadow(TopLevel());
  return false;
}

void LinuxCharacterWindow::SetComposition(const Composition& composition, const TextState& text) {
  const int32_t factor = Factor();
  // The window already holds this picture, outline and text (an animation
  // frame that changed nothing visible): nothing to draw.
  if (!picture_.isNull() && factor == shownFactor_ && composition.region == shown_.region &&
      SamePicture(composition.picture, shown_.picture) && SameText(text, shownText_))
    return;
  ++rebuilds_;
  shown_ = composition;
  shownText_ = text;
  shownFactor_ = factor;
  picture_ = ScaledImage(PictureImage(composition.picture), factor);
  if (!picture_.isNull()) {
    DrawCharacterText(picture_, composition.picture, text, textDpi_ > 0 ? textDpi_ : logicalDpiY(),
                      factor);
    if (style_.translucent) picture_ = TransparentOutside(picture_, composition.region, factor);
  }
  SetShape(composition.region);
  update();
  PublishCounters();
}

void LinuxCharacterWindow::ReleasePicture() {
  picture_ = QImage();
  shown_ = Composition{};
  update();
}

// A window manager removes _NET_WM_STATE when the window is withdrawn, and
// openbox, icewm and KWin do not put skip-taskbar and skip-pager back when
// it is mapped again (a panel such as tint2 then shows a button for the
// character): they are written before every map. The toolkit's own show
// keeps the states it finds there.
void LinuxCharacterWindow::KeepOutOfTaskbar() {
  const auto window = static_cast<xcb_window_t>(winId());
  auto* reply = xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, stateAtom_, XCB_ATOM_ATOM, 0, 64), nullptr);
  std::vector<xcb_atom_t> states;
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    states.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  for (xcb_atom_t skip : skipAtoms_) {
    if (std::find(states.begin(), states.end(), skip) == states.end()) states.push_back(skip);
  }
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, stateAtom_, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
}

void LinuxCharacterWindow::Show() {
  if (!isVisible()) KeepOutOfTaskbar();
  show();
}

void LinuxCharacterWindow::Hide() { hide(); }

// The session places the character at an edge of the target plus the
// module's offsets, both in module pixels; on the screen the offsets grow
// by the factor from the target's edge in screen pixels, so the character
// stays on that edge exactly.
QPoint LinuxCharacterWindow::ScreenPosition(int32_t x, int32_t y) {
  const int32_t factor = Factor();
  if (factor == 1) return QPoint(x, y);
  const ScriptEngine* engine = session_.CurrentEngine();
  const WindowHandle target = session_.TargetWindow();
  Rect edges;
  if (engine == nullptr || target == kNoWindow || !screen_->Device().WindowRect(target, edges))
    edges = Rect{};
  const int32_t anchor = engine != nullptr ? engine->Character().anchor : 0;
  const ScreenPoint p = ToScreenPosition(ScreenPoint{x, y}, edges, (anchor & kAnchorRight) != 0,
                                         (anchor & kAnchorBottom) != 0, factor);
  return QPoint(p.x, p.y);
}

// A refresh that changed the picture alone asks for neither move nor
// resize: the window stays where it is.
void LinuxCharacterWindow::Place(const WindowPlacement& placement) {
  const int32_t factor = Factor();
  QSize placedSize = size();
  if (placement.resize) {
    const auto scaled = [factor](int32_t v) {
      if (factor == 1) return static_cast<int>(v);
      return static_cast<int>(std::clamp<int64_t>(int64_t{v} * factor, 0, 65535));
    };
    placedSize = QSize(scaled(placement.width), scaled(placement.height));
  }
  const QPoint placedAt = placement.move ? ScreenPosition(placement.x, placement.y) : pos();
  if (placedSize == size() && placedAt == pos()) return;
  ++placements_;
  if (placedSize != size()) resize(placedSize);
  if (placedAt != pos()) move(placedAt);
  PublishCounters();
}

void LinuxCharacterWindow::MoveTopmost(int32_t x, int32_t y) {
  ++topmostMoves_;
  move(ScreenPosition(x, y));
  raise();
  PublishCounters();
}

void LinuxCharacterWindow::PostModuleLoaded() {
  ++loads_;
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
  const int32_t factor = Factor();
  CatchUp();
  session_.CharacterClick(button, isDouble, ToModulePixels(p.x(), factor),
                          ToModulePixels(p.y(), factor));
}

void LinuxCharacterWindow::mousePressEvent(QMouseEvent* event) { Click(event, false); }

// Qt sends an ordinary press before the double click, so the session sees a single click first and
// then the double one.
void LinuxCharacterWindow::mouseDoubleClickEvent(QMouseEvent* event) { Click(event, true); }

}  // namespace pellamy
