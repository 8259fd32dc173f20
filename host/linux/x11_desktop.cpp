/*
 * Answers the desktop questions from X properties, geometry and the window tree. With a connection
 * of its own it selects events on the root, the active client and the windows around that client,
 * and keeps the answers until an event makes them stale; without one it keeps one window's facts
 * for a short time. ForegroundWindow chooses the client to watch, and the questions that follow
 * share its kept facts and title. Queued events must be handled before a kept answer is used,
 * which CatchUp does. Docks come from struts and are read anew each time.
 */
#include "host/linux/x11_desktop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/linux/cp932_text.h"
#include "host/linux/x11_atoms.h"

namespace pellamy {
namespace {

// Facts of a window older than this are read again.
constexpr auto kFactsLifetime = std::chrono::milliseconds(20);
// Events read from the socket this recently are all there is to read.
constexpr auto kEventsFresh = std::chrono::milliseconds(1);
// A window inside a client is followed up at most this many levels.
constexpr int kMaxDepth = 32;
// Longest property read, in 32-bit units.
constexpr uint32_t kMaxPropertyLength = 4096;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb hands over replies allocated with malloc, so free releases them. A null reply, from an error
// or a lost connection, stays null and must be tested by the caller.
template <typename T>
Reply<T> Take(T* reply) {
  return Reply<T>(reply, &std::free);
}

// Only queues the request; the reply is collected later through its cookie, which lets callers
// send several questions before waiting. The property is not deleted, and at most 4096 * 4 = 16384
// bytes of it come back.
xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                      xcb_atom_t type) {
  return xcb_get_property(c, 0, w, property, type, 0, kMaxPropertyLength);
}

// The 32-bit values of a property reply.
std::vector<uint32_t> Values32(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  auto reply = Take(xcb_get_property_reply(c, cookie, nullptr));
  // A property that is not set has format 0, so it ends here as an empty list, as a failed request
  // does.
  if (!reply || reply->format != 32) return {};
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 16 bytes are four values.
  return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

std::string Bytes(xcb_connection_t* c, xcb_get_property_cookie_t cookie, bool* present = nullptr) {
  auto reply = Take(xcb_get_property_reply(c, cookie, nullptr));
  // Tells a property that is set but empty from one that is not set; the returned string is empty
  // for both.
  if (present != nullptr) *present = reply && reply->type != XCB_ATOM_NONE;
  if (!reply || reply->format != 8) return {};
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Keeps the property's order: left, right, top, bottom. Fewer than four values count as no
// extents.
FrameExtents Extents(const std::vector<uint32_t>& v) {
  if (v.size() < 4) return {};
  return FrameExtents{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                      static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
}

}  // namespace

X11Desktop::X11Desktop(xcb_connection_t* connection, xcb_window_t root)
    : c_(connection), root_(root) {
  // Event masks are kept per connection, so selecting events here does not disturb what the
  // caller's connection has selected. If it cannot be opened, the caller's connection is used and
  // events_ is not switched on.
  own_ = xcb_connect(nullptr, nullptr);
  if (own_ != nullptr && xcb_connection_has_error(own_) == 0) {
    c_ = own_;
  } else if (own_ != nullptr) {
    xcb_disconnect(own_);
    own_ = nullptr;
  }
  // The two arrays run in parallel: the atom of the name at one index is stored through the
  // pointer at the same index, so an entry must be added to both at the same place.
  const char* names[] = {"_NET_ACTIVE_WINDOW",
                         "WM_STATE",
                         "_NET_FRAME_EXTENTS",
                         "_GTK_FRAME_EXTENTS",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_HIDDEN",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP",
                         "_NET_CLIENT_LIST",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_DOCK",
                         "_NET_WM_STRUT_PARTIAL",
                         "_NET_WM_STRUT"};
  xcb_atom_t* atoms[] = {&activeWindow_, &wmState_,        &frameExtents_, &gtkFrameExtents_,
                         &netWmState_,   &stateHidden_,    &netWmName_,    &utf8String_,
                         &workArea_,     &currentDesktop_, &clientList_,   &windowType_,
                         &typeDock_,     &strutPartial_,   &strut_};
  static_assert(std::size(names) == std::size(atoms));
  InternAtoms(c_, names, atoms, std::size(names));
  if (own_ != nullptr) {
    events_ = true;
    // The active window, and the root's size (the desktop window's rectangle).
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(own_, root_, XCB_CW_EVENT_MASK, &mask);
    // xcb only buffers requests; without the flush the selection could wait until something else
    // is sent.
    xcb_flush(own_);
  }
}

void X11Desktop::Changed() {
  changed_ = true;
  if (changed) changed();
}

void X11Desktop::ReadEvents() { ReadEvents(true); }

void X11Desktop::ReadEvents(bool fromSocket) {
  if (!events_) return;
  // The time is taken before the read, so an event arriving during it is not counted as seen for
  // longer than it should be.
  if (fromSocket) socketRead_ = std::chrono::steady_clock::now();
  // The first call reads the socket, the second takes only what xcb has already queued while
  // waiting for replies. Either way the event is ours to free.
  while (xcb_generic_event_t* event =
             fromSocket ? xcb_poll_for_event(own_) : xcb_poll_for_queued_event(own_)) {
    Handle(event);
    std::free(event);
  }
}

// A tracking step asks several questions in a row: the socket is read for
// the first of them, the rest take what has come with the answers.
void X11Desktop::CatchUp() {
  if (!events_) return;
  // After a socket read at 0 ms, a question at 0.4 ms takes only queued events, and one at 1.2 ms
  // reads the socket again.
  ReadEvents(std::chrono::steady_clock::now() - socketRead_ >= kEventsFresh);
}

bool X11Desktop::Settled() {
  // Without events a change would go unnoticed, so nothing can be called settled.
  if (!events_) return false;
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(own_)) {
    Handle(event);
    std::free(event);
  }
  return !changed_;
}

// Errors (of a window gone meanwhile) change nothing that a read would not
// find out.
void X11Desktop::Handle(const xcb_generic_event_t* event) {
  xcb_window_t window = 0;
  bool reparented = false;
  // The top bit marks an event sent by another client with SendEvent; masking it treats both kinds
  // alike. Errors have type 0 and fall to the default case.
  switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (e->window == root_) {
        if (e->atom != activeWindow_) return;
        activeKnown_ = false;
      } else if (e->window == watched_) {
        // A title change leaves the facts valid, which matters for programs that rewrite their
        // title often. Any other property may be one the facts are built from, so it drops them.
        if (e->atom == XCB_ATOM_WM_NAME || e->atom == netWmName_) {
          watchedTitleKnown_ = false;
        } else {
          watchedFactsKnown_ = false;
        }
      } else {
        return;
      }
      Changed();
      return;
    }
    // These cases only find out which window is meant; what becomes stale is decided once, after
    // the switch.
    case XCB_CONFIGURE_NOTIFY:
      window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
      break;
    case XCB_MAP_NOTIFY:
      window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
      break;
    case XCB_UNMAP_NOTIFY:
      window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
      break;
    case XCB_GRAVITY_NOTIFY:
      window = reinterpret_cast<const xcb_gravity_notify_event_t*>(event)->window;
      break;
    case XCB_DESTROY_NOTIFY:
      window = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
      // A destroyed window also ends the chain of windows being watched, so it is rebuilt as after
      // a reparenting.
      reparented = true;
      break;
    case XCB_REPARENT_NOTIFY:
      window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
      reparented = true;
      break;
    default:
      return;
  }
  // The root's size is not kept, so there is nothing to drop; the change is only passed on.
  if (window == root_) {
    Changed();
    return;
  }
  if (watched_ == 0) return;
  // Moving or unmapping a surrounding window moves or hides the client as well, so events of those
  // count like its own.
  if (window != watched_ && std::find(frames_.begin(), frames_.end(), window) == frames_.end())
    return;
  watchedFactsKnown_ = false;
  // The windows it lies in are others now.
  if (reparented) {
    // The client is remembered because Unwatch clears watched_. Without the Unwatch, WatchClient
    // would see the same client and return at once, leaving the old chain in place.
    const xcb_window_t client = watched_;
    Unwatch();
    WatchClient(client);
  }
  Changed();
}

void X11Desktop::Unwatch() {
  const uint32_t none = 0;
  // Setting a mask replaces the former one, so the root is left out: clearing its mask would end
  // the notices of the active window. A window already destroyed only causes an error event, which
  // Handle ignores.
  if (watched_ != 0 && watched_ != root_)
    xcb_change_window_attributes(own_, watched_, XCB_CW_EVENT_MASK, &none);
  for (xcb_window_t frame : frames_) {
    if (frame != root_) xcb_change_window_attributes(own_, frame, XCB_CW_EVENT_MASK, &none);
  }
  frames_.clear();
  watched_ = 0;
  watchedFactsKnown_ = false;
  watchedTitleKnown_ = false;
  xcb_flush(own_);
}

void X11Desktop::WatchClient(xcb_window_t client) {
  // Watching the same client again costs no requests and keeps its facts and title.
  if (client == watched_) return;
  Unwatch();
  // The root's own events are selected once: its answers are not kept.
  if (client == 0 || client == root_) return;
  watched_ = client;
  const uint32_t clientMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Events are selected before the facts are first read, so a change after that read is reported.
  xcb_change_window_attributes(own_, client, XCB_CW_EVENT_MASK, &clientMask);
  // A frame's move moves the client on the screen without a real
  // ConfigureNotify of its own: every window it lies in is watched too.
  const uint32_t frameMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_window_t w = client;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    auto tree = Take(xcb_query_tree_reply(own_, xcb_query_tree(own_, w), nullptr));
    // A client in one frame below the root gives frames_ one entry; a client directly below the
    // root gives none. A failed query ends the walk with the windows found so far.
    if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) break;
    w = tree->parent;
    xcb_change_window_attributes(own_, w, XCB_CW_EVENT_MASK, &frameMask);
    frames_.push_back(w);
  }
  xcb_flush(own_);
}

X11Desktop::~X11Desktop() {
  // Only the connection opened here is closed; the one passed to the constructor stays with the
  // caller.
  if (own_ != nullptr) xcb_disconnect(own_);
}

// Asks for zero units of the value, since the reply's type alone tells whether the property
// exists.
bool X11Desktop::HasProperty(xcb_window_t window, xcb_atom_t property) {
  auto reply = Take(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

// The managed client a window belongs to: the window itself or the nearest
// of its ancestors that carries WM_STATE; a top-level window without one
// stands for itself.
xcb_window_t X11Desktop::ClientOf(xcb_window_t window) {
  // The walk costs up to two round trips per level, so its result is kept for the last active
  // window and reused while that stays the same.
  if (window == lastActive_ && lastClient_ != 0) return lastClient_;
  xcb_window_t w = window;
  xcb_window_t found = window;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (HasProperty(w, wmState_)) {
      found = w;
      break;
    }
    auto tree = Take(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
    // The window vanished during the walk. Nothing is stored, so a later call starts afresh.
    if (!tree) return 0;
    if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) {
      found = w;
      break;
    }
    w = tree->parent;
  }
  // When the depth limit ends the walk, found is still the window asked about, and that is what
  // gets stored.
  lastActive_ = window;
  lastClient_ = found;
  return found;
}

WindowHandle X11Desktop::ForegroundWindow() {
  if (events_) {
    CatchUp();
    // While no event has reported a new active window, no request is sent at all.
    if (activeKnown_) return active_;
    auto active = AskProperty(c_, root_, activeWindow_, XCB_ATOM_WINDOW);
    const std::vector<uint32_t> value = Values32(c_, active);
    const xcb_window_t window =
        value.empty() || value.front() == XCB_WINDOW_NONE ? 0 : value.front();
    active_ = window == 0 ? kNoWindow : ClientOf(window);
    // An event that came in while the reply was awaited is still queued; the next CatchUp handles
    // it and clears this flag again.
    activeKnown_ = true;
    WatchClient(static_cast<xcb_window_t>(active_));
    return active_;
  }
  // From here on there are no events, so the active window is asked each time.
  auto active = AskProperty(c_, root_, activeWindow_, XCB_ATOM_WINDOW);
  // Most steps find the same target: its facts travel with the question.
  const xcb_window_t guess = lastClient_;
  FactsQuestions questions{};
  if (guess != 0) questions = AskFacts(guess);
  const std::vector<uint32_t> value = Values32(c_, active);
  const xcb_window_t window = value.empty() || value.front() == XCB_WINDOW_NONE ? 0 : value.front();
  // The former client is valid only for the former active window; 0 means that the client has to
  // be looked up.
  const xcb_window_t client = window != 0 && window == lastActive_ ? lastClient_ : 0;
  if (guess != 0) {
    if (client == guess) {
      facts_ = ReadFacts(guess, questions);
    } else {
      // An answer nobody collects would stay stored in the connection, so the wrong guess is
      // discarded explicitly.
      DiscardFacts(questions);
    }
  }
  if (window == 0) return kNoWindow;
  return client != 0 ? client : ClientOf(window);
}

X11Desktop::FactsQuestions X11Desktop::AskFacts(xcb_window_t window) {
  FactsQuestions q;
  q.attributes = xcb_get_window_attributes(c_, window);
  q.geometry = xcb_get_geometry(c_, window);
  // The geometry's own position is relative to the parent window; translating the client's corner
  // 0,0 gives its place on the root.
  q.origin = xcb_translate_coordinates(c_, window, root_, 0, 0);
  q.wmClass = AskProperty(c_, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  q.frame = AskProperty(c_, window, frameExtents_, XCB_ATOM_CARDINAL);
  q.shadow = AskProperty(c_, window, gtkFrameExtents_, XCB_ATOM_CARDINAL);
  q.state = AskProperty(c_, window, netWmState_, XCB_ATOM_ATOM);
  return q;
}

void X11Desktop::DiscardFacts(const FactsQuestions& q) {
  xcb_discard_reply(c_, q.attributes.sequence);
  xcb_discard_reply(c_, q.geometry.sequence);
  xcb_discard_reply(c_, q.origin.sequence);
  for (const xcb_get_property_cookie_t& p : {q.wmClass, q.frame, q.shadow, q.state})
    xcb_discard_reply(c_, p.sequence);
}

// The reference points at a member that a later call may overwrite, so callers copy what they need
// before asking about another window.
const X11Desktop::WindowFacts& X11Desktop::Facts(xcb_window_t window) {
  if (events_ && window != 0 && window == watched_) {
    CatchUp();
    if (!watchedFactsKnown_) {
      watchedFacts_ = ReadFacts(window, AskFacts(window));
      // As with the active window, a change that raced with the read is still queued and clears
      // this flag on the next CatchUp.
      watchedFactsKnown_ = true;
    }
    return watchedFacts_;
  }
  const auto now = std::chrono::steady_clock::now();
  // One window is kept at a time: facts read at 0 ms serve a question at 15 ms, while one at 20 ms
  // or about another window reads again.
  if (facts_.window == window && now - facts_.read < kFactsLifetime) return facts_;
  // Every question at once, then every answer: one round trip.
  facts_ = ReadFacts(window, AskFacts(window));
  return facts_;
}

X11Desktop::WindowFacts X11Desktop::ReadFacts(xcb_window_t window, const FactsQuestions& q) {
  WindowFacts facts;
  facts.window = window;
  facts.read = std::chrono::steady_clock::now();
  auto a = Take(xcb_get_window_attributes_reply(c_, q.attributes, nullptr));
  auto g = Take(xcb_get_geometry_reply(c_, q.geometry, nullptr));
  auto o = Take(xcb_translate_coordinates_reply(c_, q.origin, nullptr));
  const std::string classBytes = Bytes(c_, q.wmClass);
  const FrameExtents frameExtents = Extents(Values32(c_, q.frame));
  const FrameExtents shadowExtents = Extents(Values32(c_, q.shadow));
  const std::vector<uint32_t> states = Values32(c_, q.state);
  // Tested only after every reply has been taken, so none is left behind in the connection. A
  // window that is gone returns with exists unset.
  if (!a || !g || !o) return facts;

  facts.exists = true;
  facts.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
  for (uint32_t s : states) facts.hidden = facts.hidden || s == stateHidden_;
  // WM_CLASS holds the instance and then the class, each ended by a NUL.
  const size_t instanceEnd = classBytes.find('\0');
  // For "xterm\0XTerm\0" the first NUL is at index 5 and the class starts at 6, giving "XTerm".
  // With nothing after the first NUL there is no class.
  if (instanceEnd != std::string::npos && instanceEnd + 1 < classBytes.size()) {
    std::string className = classBytes.substr(instanceEnd + 1);
    className = className.substr(0, className.find('\0'));
    facts.classRead = !className.empty();
    facts.className = Utf8ToCp932Lossy(className);
  }
  // An origin of 100,50 and a size of 640 by 480 give the edges 100, 50, 740, 530.
  const Rect client{o->dst_x, o->dst_y, o->dst_x + g->width, o->dst_y + g->height};
  facts.rect = VisibleFrameRect(client, frameExtents, shadowExtents);
  return facts;
}

bool X11Desktop::ClassName(WindowHandle window, std::string& name) {
  if (window == root_) {
    name = kRootClass;
    return true;
  }
  const WindowFacts& f = Facts(static_cast<xcb_window_t>(window));
  if (!f.classRead) return false;
  name = f.className;
  return true;
}

bool X11Desktop::IsWindowVisible(WindowHandle window) {
  if (window == root_) return true;
  const WindowFacts& f = Facts(static_cast<xcb_window_t>(window));
  // Viewable means that the window and all its ancestors are mapped; the hidden state is checked
  // as well because the window manager reports it separately.
  return f.exists && f.viewable && !f.hidden;
}

bool X11Desktop::WindowRect(WindowHandle window, Rect& rect) {
  if (window == kNoWindow) return false;
  if (window == root_) {
    // The desktop window stands for the first monitor, the one treated as primary throughout, and
    // for the whole root when no monitors are known.
    const std::vector<Rect> all = Monitors();
    if (!all.empty()) {
      rect = all.front();
      return true;
    }
    int32_t w = 0, h = 0;
    RootSize(w, h);
    rect = Rect{0, 0, w, h};
    return true;
  }
  const WindowFacts& f = Facts(static_cast<xcb_window_t>(window));
  if (!f.exists) return false;
  rect = f.rect;
  return true;
}

bool X11Desktop::WindowText(WindowHandle window, std::string& text) {
  if (window == kNoWindow) return false;
  const auto w = static_cast<xcb_window_t>(window);
  if (events_ && w == watched_) {
    CatchUp();
    // Converted only when it changed.
    if (!watchedTitleKnown_) {
      watchedTitleRead_ = ReadWindowText(w, watchedTitle_);
      watchedTitleKnown_ = true;
    }
    // A failed read is remembered like a good one, and then leaves text untouched.
    if (watchedTitleRead_) text = watchedTitle_;
    return watchedTitleRead_;
  }
  return ReadWindowText(w, text);
}

bool X11Desktop::ReadWindowText(xcb_window_t w, std::string& text) {
  auto netName = AskProperty(c_, w, netWmName_, utf8String_);
  auto name = AskProperty(c_, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
  // A missing window and a window without a title both give no text; the attributes reply tells
  // them apart.
  auto exists = xcb_get_window_attributes(c_, w);
  bool netPresent = false;
  const std::string utf8 = Bytes(c_, netName, &netPresent);
  auto plain = Take(xcb_get_property_reply(c_, name, nullptr));
  auto a = Take(xcb_get_window_attributes_reply(c_, exists, nullptr));
  if (!a) return false;
  // A UTF-8 name that is set wins even when it is empty; the older property is used only when it
  // is not set.
  if (netPresent) {
    text = Utf8ToCp932Lossy(utf8);
    return true;
  }
  // An existing window without a readable name succeeds with an empty title.
  text.clear();
  if (plain && plain->format == 8) {
    const auto* data = static_cast<const char*>(xcb_get_property_value(plain.get()));
    std::string bytes(data, static_cast<size_t>(xcb_get_property_value_length(plain.get())));
    if (plain->type == utf8String_) {
      text = Utf8ToCp932Lossy(bytes);
    } else {
      // STRING is Latin-1.
      std::string utf8Name;
      for (unsigned char ch : bytes) {
        if (ch < 0x80) {
          utf8Name += static_cast<char>(ch);
        } else {
          // Values from 0x80 up take two UTF-8 bytes: 0xE9 becomes 0xC3 (0xC0 with 3) and 0xA9
          // (0x80 with 0x29).
          utf8Name += static_cast<char>(0xC0 | (ch >> 6));
          utf8Name += static_cast<char>(0x80 | (ch & 0x3F));
        }
      }
      text = Utf8ToCp932Lossy(utf8Name);
    }
  }
  return true;
}

std::vector<X11Desktop::DockStrut> X11Desktop::Docks() {
  std::vector<uint32_t> windows =
      Values32(c_, AskProperty(c_, root_, clientList_, XCB_ATOM_WINDOW));
  // Window managers that keep docks out of their client list: the root's
  // children too.
  if (auto tree = Take(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr))) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree.get()));
  }
  std::vector<DockStrut> docks;
  for (uint32_t w : windows) {
    const std::vector<uint32_t> types =
        Values32(c_, AskProperty(c_, w, windowType_, XCB_ATOM_ATOM));
    bool dock = false;
    for (uint32_t t : types) dock = dock || t == typeDock_;
    if (!dock) continue;
    std::vector<uint32_t> strut =
        Values32(c_, AskProperty(c_, w, strutPartial_, XCB_ATOM_CARDINAL));
    // The partial strut has twelve values: four widths, then the start and end of each along its
    // edge. The older property has only the widths, so the ranges are filled with zeros. A dock
    // with neither reserves nothing and is skipped.
    if (strut.size() < 12) {
      strut = Values32(c_, AskProperty(c_, w, strut_, XCB_ATOM_CARDINAL));
      if (strut.size() < 4) continue;
      strut.resize(12, 0);
    }
    // A dock can be both in the client list and among the root's children; it is taken once, at
    // its first place.
    bool seen = false;
    for (const DockStrut& d : docks) seen = seen || d.window == w;
    if (seen) continue;
    DockStrut d;
    d.window = w;
    std::copy_n(strut.begin(), 12, d.strut.begin());
    docks.push_back(d);
  }
  return docks;
}

// Returns the dock that stands for the taskbar, or 0 when there is none. strutRect may be null,
// and is written only when a dock is found.
xcb_window_t X11Desktop::Dock(Rect* strutRect) {
  int32_t width = 0, height = 0;
  RootSize(width, height);
  const std::vector<Rect> monitors = Monitors();
  xcb_window_t found = 0;
  Rect foundRect;
  for (const DockStrut& d : Docks()) {
    uint32_t values[12];
    std::copy(d.strut.begin(), d.strut.end(), values);
    Rect r;
    if (!StrutRect(values, width, height, r)) continue;
    // A strut counts from the root's edge: a dock of a monitor that stops
    // short of that edge reserves the gap as well.
    const size_t monitor = MonitorOf(monitors, r);
    if (monitor < monitors.size()) {
      // A strut rectangle {0, 1050, 1920, 1440} on a monitor {0, 0, 1920, 1080} is cut to {0,
      // 1050, 1920, 1080}.
      const Rect onMonitor = Intersection(r, monitors[monitor]);
      if (onMonitor.left < onMonitor.right) r = onMonitor;
    }
    // The primary monitor's dock, else the first one.
    const bool onPrimary = monitors.empty() || monitor == 0;
    // The first usable dock is held as a fallback; one on monitor 0 replaces it and ends the
    // search.
    if (found == 0 || onPrimary) {
      found = d.window;
      foundRect = r;
    }
    if (onPrimary) break;
  }
  if (found != 0 && strutRect != nullptr) *strutRect = foundRect;
  return found;
}

WindowHandle X11Desktop::FindTopWindow(const std::string& className, const std::string& title) {
  // The taskbar class names no real X window class here: it is answered with the dock, and only
  // for an empty title.
  if (className == kTaskbarWindowClass) return title.empty() ? Dock(nullptr) : kNoWindow;
  const std::vector<uint32_t> clients =
      Values32(c_, AskProperty(c_, root_, clientList_, XCB_ATOM_WINDOW));
  for (uint32_t w : clients) {
    std::string name, text;
    // The title is read only once the class matches, which spares requests for the other windows.
    // The first match in client list order wins.
    if (ClassName(w, name) && name == className && WindowText(w, text) && text == title) return w;
  }
  return kNoWindow;
}

// Asked of the server on each call, so a changed screen size is seen at once; a failed request
// gives 0 by 0.
void X11Desktop::RootSize(int32_t& width, int32_t& height) {
  auto g = Take(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
  width = g ? g->width : 0;
  height = g ? g->height : 0;
}

// Without a callback the list is empty, which callers take as a sign to use the root instead.
std::vector<Rect> X11Desktop::Monitors() { return monitors ? monitors() : std::vector<Rect>{}; }

void X11Desktop::ScreenSize(int32_t& width, int32_t& height) {
  const std::vector<Rect> all = Monitors();
  if (!all.empty()) {
    width = all.front().right - all.front().left;
    height = all.front().bottom - all.front().top;
    return;
  }
  RootSize(width, height);
}

void X11Desktop::FullScreenClientSize(int32_t& width, int32_t& height) {
  RootSize(width, height);
  const std::vector<uint32_t> desktop =
      Values32(c_, AskProperty(c_, root_, currentDesktop_, XCB_ATOM_CARDINAL));
  const std::vector<uint32_t> areas =
      Values32(c_, AskProperty(c_, root_, workArea_, XCB_ATOM_CARDINAL));
  const size_t index = desktop.empty() ? 0 : desktop.front();
  // Each desktop has four values: x, y, width, height. Desktop 1 needs at least 8 and uses indexes
  // 6 and 7; with fewer the root's size stands.
  if (areas.size() < 4 * (index + 1)) return;
  width = static_cast<int32_t>(areas[4 * index + 2]);
  height = static_cast<int32_t>(areas[4 * index + 3]);
}

Rect X11Desktop::WorkArea(ScreenPoint point) {
  int32_t width = 0, height = 0;
  RootSize(width, height);
  const std::vector<Rect> all = Monitors();
  const size_t monitor = MonitorAt(all, point.x, point.y);
  // An index past the end means that no monitor was found for the point, and the window manager's
  // own work area is used instead.
  if (monitor < all.size()) {
    std::vector<Strut> struts;
    for (const DockStrut& d : Docks()) struts.push_back(d.strut);
    return MonitorWorkArea(all[monitor], struts, width, height);
  }
  const std::vector<uint32_t> desktop =
      Values32(c_, AskProperty(c_, root_, currentDesktop_, XCB_ATOM_CARDINAL));
  const std::vector<uint32_t> areas =
      Values32(c_, AskProperty(c_, root_, workArea_, XCB_ATOM_CARDINAL));
  const size_t index = desktop.empty() ? 0 : desktop.front();
  if (areas.size() < 4 * (index + 1)) return Rect{0, 0, width, height};
  const auto* a = &areas[4 * index];
  // Size becomes edges: {0, 30, 1920, 1050} gives a bottom of 30 + 1050 = 1080.
  return Rect{static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]),
              static_cast<int32_t>(a[0] + a[2]), static_cast<int32_t>(a[1] + a[3])};
}

bool X11Desktop::CursorPosition(ScreenPoint& point) {
  auto pointer = Take(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
  if (!pointer) return false;
  point = ScreenPoint{pointer->root_x, pointer->root_y};
  return true;
}

bool X11Desktop::TaskbarPosition(Rect& rect) { return Dock(&rect) != 0; }

// The state depends only on whether a dock is found, not on any property of it.
uint32_t X11Desktop::TaskbarState() { return Dock(nullptr) != 0 ? kTaskbarAlwaysOnTop : 0; }

}  // namespace pellamy
