#pragma once
#include "host/linux/window_source.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace pellamy {

// Where the GNOME Shell extension stands when the program starts.
enum class GnomeExtensionState {
  Running,    // it runs, or the shell has just started it
  NextLogin,  // the shell cannot start it now: it is turned on for the next login
  Missing,    // neither: no shell on the bus, or its settings cannot be written
};

// The focused window of GNOME Shell, exported on the session bus by the
// program's Shell extension (host/linux/gnome/extension.js): read once with
// Get when the extension's name appears, then kept by its Changed signal.
// Its bus traffic goes to a main context of the source's own, dispatched
// by Active, so that the program's event loop plays no part in it. While
// the extension's name has no owner the source is unavailable.
//
// A shell loads only the extensions it found when it started: one
// installed after that (the usual case right after installing the
// program) can only be turned on in the user's settings, for the next
// login.
class GnomeWindowSource final : public WindowSource {
 public:
  GnomeWindowSource();
  ~GnomeWindowSource() override;
  GnomeWindowSource(const GnomeWindowSource&) = delete;
  GnomeWindowSource& operator=(const GnomeWindowSource&) = delete;

  SourceAnswer Active(CompositorWindow& window) override;
  GnomeExtensionState ExtensionState() const { return state_; }

 private:
  static void OnAppeared(GDBusConnection*, const char*, const char*, void* self);
  static void OnVanished(GDBusConnection*, const char*, void* self);
  static void OnChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, void* self);
  static void OnGot(GObject* bus, GAsyncResult* result, void* self);
  GnomeExtensionState StartExtension();
  void Take(GVariant* parameters);
  void Dispatch();

  GDBusConnection* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GCancellable* cancel_ = nullptr;
  unsigned watch_ = 0;
  unsigned subscription_ = 0;
  bool owned_ = false;     // the extension's name has an owner
  bool reported_ = false;  // and it has said which window is focused
  GnomeExtensionState state_ = GnomeExtensionState::Missing;
  SourceAnswer answer_ = SourceAnswer::NoWindow;
  CompositorWindow window_;
};

}  // namespace pellamy
