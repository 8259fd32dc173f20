/*
 * Follows the focused window of GNOME Shell over the session bus. The constructor subscribes to
 * Changed and watches the extension's bus name, then StartExtension asks the shell to start the
 * extension or turns it on in the settings. The callbacks are attached to context_ and run when
 * Dispatch iterates it, from Active or the destructor. OnAppeared asks with Get; its reply and the
 * Changed signals end in Take, which fills answer_ and window_ for Active to hand out.
 */
#include "host/linux/gnome_window_source.h"

#include <gio/gio.h>

#include <string>

#include "host/linux/window_report.h"

namespace pellamy {
namespace {

// The extension's uuid comes from its metadata.json, through the build.
constexpr char kUuid[] = PELLAMY_GNOME_EXTENSION_UUID;
constexpr char kBusName[] = "org.pellamy.Shell";
constexpr char kPath[] = "/org/pellamy/Shell/ActiveWindow";
constexpr char kInterface[] = "org.pellamy.Shell.ActiveWindow";
constexpr char kShellName[] = "org.gnome.Shell";
constexpr char kShellPath[] = "/org/gnome/Shell";
constexpr char kExtensionsInterface[] = "org.gnome.Shell.Extensions";
constexpr char kShellSchema[] = "org.gnome.shell";
constexpr char kEnabledKey[] = "enabled-extensions";
constexpr char kDisabledKey[] = "disabled-extensions";
// GNOME Shell's ExtensionState.ENABLED, as GetExtensionInfo gives it.
constexpr double kExtensionEnabled = 1;
// How long a question to the shell may wait for its answer.
constexpr int kAnswerMs = 3000;

// A bus call's reply, null when it failed.
GVariant* CallShell(GDBusConnection* bus, const char* method, const char* replyType) {
  // Blocks for up to kAnswerMs and takes over the floating argument tuple. A reply of another type
  // than replyType counts as failed; the caller must unref the one it gets.
  return g_dbus_connection_call_sync(bus, kShellName, kShellPath, kExtensionsInterface, method,
                                     g_variant_new("(s)", kUuid), G_VARIANT_TYPE(replyType),
                                     G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, nullptr);
}

bool NameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr,
      nullptr);
  // Stays FALSE without a reply, so a failed question reads as a name without owner.
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// Whether the shell has started the extension.
bool ShellRunsExtension(GDBusConnection* bus) {
  GVariant* info = CallShell(bus, "GetExtensionInfo", "(a{sv})");
  if (info == nullptr) return false;
  GVariant* fields = g_variant_get_child_value(info, 0);
  double state = 0;
  // The lookup also fails when state is not a double, and the extension then counts as not
  // running.
  const bool known = g_variant_lookup(fields, "state", "d", &state);
  g_variant_unref(fields);
  g_variant_unref(info);
  return known && state == kExtensionEnabled;
}

// What the shell's own EnableExtension does, in the user's settings
// (dconf): the extension enabled, and no longer disabled, which takes
// precedence. False when the settings cannot be written.
bool TurnOnInSettings() {
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      schemas == nullptr ? nullptr : g_settings_schema_source_lookup(schemas, kShellSchema, TRUE);
  if (schema == nullptr) return false;
  // GSettings ends the program when a key is read that the schema lacks, so both are checked
  // before the settings are opened.
  const bool keys = g_settings_schema_has_key(schema, kEnabledKey) &&
                    g_settings_schema_has_key(schema, kDisabledKey);
  GSettings* settings = keys ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
  g_settings_schema_unref(schema);
  if (settings == nullptr) return false;
  bool done = g_settings_is_writable(settings, kEnabledKey) &&
              g_settings_is_writable(settings, kDisabledKey);
  if (done) {
    for (const char* key : {kEnabledKey, kDisabledKey}) {
      // Compares addresses, which works because key is taken from these same two arrays.
      const bool enabledList = key == kEnabledKey;
      gchar** names = g_settings_get_strv(settings, key);
      GStrvBuilder* edited = g_strv_builder_new();
      bool listed = false;
      for (gchar** name = names; *name != nullptr; ++name) {
        if (g_strcmp0(*name, kUuid) == 0) {
          listed = true;
          // Leaves the uuid out of the disabled list, however often it stands there; the other
          // names keep their order.
          if (!enabledList) continue;
        }
        g_strv_builder_add(edited, *name);
      }
      if (enabledList && !listed) g_strv_builder_add(edited, kUuid);
      gchar** list = g_strv_builder_end(edited);
      // Writes only what changes: the enabled list when the uuid was absent, the disabled list
      // when it was present. With done last, a failed first write does not keep the second from
      // being tried.
      if (enabledList != listed) done = g_settings_set_strv(settings, key, list) && done;
      g_strfreev(list);
      g_strv_builder_unref(edited);
      g_strfreev(names);
    }
    // The writes go to dconf's service; they are done when the program
    // may end.
    g_settings_sync();
  }
  g_object_unref(settings);
  return done;
}

// Makes context the thread's default while it lives, so that what is
// started meanwhile reports there.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) {
    // Pushes and pops must pair up in nested order on one thread, which an object on the stack
    // gives.
    g_main_context_push_thread_default(context_);
  }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

GnomeWindowSource::GnomeWindowSource() {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus the other handles stay null, so Active and the destructor test bus_
  // before using them.
  if (bus_ == nullptr) return;
  context_ = g_main_context_new();
  cancel_ = g_cancellable_new();
  {
    // Both registrations take the thread's default context at the time of the call. Outside this
    // scope their callbacks would go to the program's own loop.
    ContextScope scope(context_);
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kBusName, kInterface, "Changed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &GnomeWindowSource::OnChanged, this, nullptr);
    watch_ = g_bus_watch_name_on_connection(bus_, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &GnomeWindowSource::OnAppeared,
                                            &GnomeWindowSource::OnVanished, this, nullptr);
  }
  // Comes once the subscription and the watch stand, so a name that appears as a result is already
  // followed.
  state_ = StartExtension();
}

GnomeWindowSource::~GnomeWindowSource() {
  if (bus_ == nullptr) return;
  // The callbacks hold a bare pointer to this source, so the pending Get is cancelled and both
  // registrations end before the queue is run out. The context and the bus are needed until then
  // and are released last.
  g_cancellable_cancel(cancel_);
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_bus_unwatch_name(watch_);
  // What was already queued (the cancelled call's end among it) is
  // dispatched while this source still exists.
  Dispatch();
  g_object_unref(cancel_);
  g_main_context_unref(context_);
  g_object_unref(bus_);
}

GnomeExtensionState GnomeWindowSource::StartExtension() {
  // An owned name shows that the extension already runs, so the shell need not be asked.
  if (NameHasOwner(bus_, kBusName)) return GnomeExtensionState::Running;
  if (!NameHasOwner(bus_, kShellName)) return GnomeExtensionState::Missing;
  // A shell that found the extension when it started can start it now.
  GVariant* enabled = CallShell(bus_, "EnableExtension", "(b)");
  if (enabled != nullptr) {
    gboolean known = FALSE;
    g_variant_get(enabled, "(b)", &known);
    g_variant_unref(enabled);
    // A true reply alone is not enough: the state must also read as enabled, or the settings are
    // tried instead.
    if (known && ShellRunsExtension(bus_)) return GnomeExtensionState::Running;
  }
  return TurnOnInSettings() ? GnomeExtensionState::NextLogin : GnomeExtensionState::Missing;
}

void GnomeWindowSource::Dispatch() {
  // FALSE keeps the iteration from blocking; the loop ends once nothing is ready.
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

SourceAnswer GnomeWindowSource::Active(CompositorWindow& window) {
  if (bus_ == nullptr) return SourceAnswer::Unavailable;
  Dispatch();
  if (!owned_ || !reported_) return SourceAnswer::Unavailable;
  // window is written only with the answer Window; with any other the caller's value stays as it
  // was.
  if (answer_ == SourceAnswer::Window) window = window_;
  return answer_;
}

void GnomeWindowSource::OnAppeared(GDBusConnection*, const char*, const char*, void* self) {
  auto* source = static_cast<GnomeWindowSource*>(self);
  source->owned_ = true;
  // Forgets what an earlier owner reported, so Active answers Unavailable until the new one has
  // been heard.
  source->reported_ = false;
  // An asynchronous call ends in the context that is the default when it starts, so this scope
  // brings OnGot to Dispatch.
  ContextScope scope(source->context_);
  g_dbus_connection_call(source->bus_, kBusName, kPath, kInterface, "Get", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kAnswerMs, source->cancel_,
                         &GnomeWindowSource::OnGot, source);
}

void GnomeWindowSource::OnVanished(GDBusConnection*, const char*, void* self) {
  auto* source = static_cast<GnomeWindowSource*>(self);
  source->owned_ = false;
  source->reported_ = false;
}

void GnomeWindowSource::OnChanged(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GVariant* parameters, void* self) {
  static_cast<GnomeWindowSource*>(self)->Take(parameters);
}

void GnomeWindowSource::OnGot(GObject* bus, GAsyncResult* result, void* self) {
  GVariant* reply =
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(bus), result, nullptr);
  // A cancelled call also ends here, before self is touched. After a failed Get, a later Changed
  // can still supply the report.
  if (reply == nullptr) return;
  static_cast<GnomeWindowSource*>(self)->Take(reply);
  g_variant_unref(reply);
}

void GnomeWindowSource::Take(GVariant* parameters) {
  // Drops a report that comes while the name has no owner. The type check must precede
  // g_variant_get, which needs a matching format.
  if (!owned_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
  const char* json = nullptr;
  // With &s the string still belongs to parameters, so json must not be used after the caller lets
  // go of them.
  g_variant_get(parameters, "(&s)", &json);
  answer_ = ReadWindowReport(json, window_);
  reported_ = true;
}

}  // namespace pellamy
