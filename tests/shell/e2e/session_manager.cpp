// A stand-in desktop session manager for the desktop end-to-end test: it owns
// "org.gnome.SessionManager" on the test's private session bus and speaks the
// part of its protocol that GTK applications use (register a client, inhibit
// and uninhibit logout, the client's answer to a query). It reports every call
// on standard output, one line each, and on the line "query-end" from standard
// input sends the registered client the signal QueryEndSession, as the desktop
// does when the user logs out.
//
// Output lines: OWNED | REGISTERED <app id> | INHIBIT <app id> <flags> <cookie> <reason>
//               UNINHIBIT <cookie> | RESPONSE <true|false> | UNREGISTERED
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kName = "org.gnome.SessionManager";
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kClientPath = "/org/gnome/SessionManager/Client1";

// The order of the two interfaces matters: main registers them by index, 0 at kPath and 1 at
// kClientPath. GDBus checks incoming arguments against these signatures before on_call runs, so
// each signature must agree with the format string its branch unpacks with.
constexpr const char* kInterfaces = R"XML(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsInhibited">
      <arg type="u" direction="in"/><arg type="b" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" direction="in"/><arg type="s" direction="in"/>
    </method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="CancelEndSession"/>
    <signal name="Stop"/>
  </interface>
</node>)XML";

// State shared by on_call and on_input. Both run from the one main loop, so it needs no lock, and
// it lives in main's frame, which lasts as long as that loop.
struct Manager {
  GDBusConnection* bus = nullptr;
  // Empty until the first RegisterClient; a later registration replaces it, since everyone is
  // given the same client path.
  std::string client;  // the registered client's unique bus name
  guint next_cookie = 1;
  // Raised by Inhibit and lowered by Uninhibit; IsInhibited answers whether it is above zero.
  guint inhibitors = 0;
};

// The flush matters when standard output is a pipe: the line would otherwise sit in the buffer
// while the reader waits for it.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Serves both registered objects and picks the branch by method name alone, which works because
// the two interfaces share no method name. Each branch must answer the invocation exactly once,
// since the answer also gives up the invocation. The report line is printed before the answer, so
// it is already out when the caller's call returns.
void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* manager = static_cast<Manager*>(data);
  const std::string name = method;
  if (name == "RegisterClient") {
    const gchar* app_id = nullptr;
    const gchar* startup_id = nullptr;
    // "&s" borrows the strings from parameters, so they are not freed here and must not be kept
    // beyond this call.
    g_variant_get(parameters, "(&s&s)", &app_id, &startup_id);
    // The sender is the caller's unique bus name, which lets on_input address the signal to that
    // connection alone.
    manager->client = sender;
    say(std::string("REGISTERED ") + app_id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
  } else if (name == "UnregisterClient") {
    say("UNREGISTERED");
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Inhibit") {
    const gchar* app_id = nullptr;
    guint32 toplevel = 0;
    const gchar* reason = nullptr;
    guint32 flags = 0;
    g_variant_get(parameters, "(&su&su)", &app_id, &toplevel, &reason, &flags);
    // The first Inhibit gets cookie 1 and leaves 2 for the next one.
    const guint cookie = manager->next_cookie++;
    ++manager->inhibitors;
    // The reason goes last because it may contain spaces; the fields before the cookie keep the
    // order app id, then flags.
    say("INHIBIT " + std::string(app_id) + " " + std::to_string(flags) + " " +
        std::to_string(cookie) + " " + reason);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
  } else if (name == "Uninhibit") {
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    // The count is unsigned: taking one from zero would wrap to a huge number and IsInhibited
    // would then answer true.
    if (manager->inhibitors > 0)
      --manager->inhibitors;
    say("UNINHIBIT " + std::to_string(cookie));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "IsInhibited") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(b)", manager->inhibitors > 0));
  } else if (name == "EndSessionResponse") {
    gboolean ok = FALSE;
    const gchar* reason = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &reason);
    say(std::string("RESPONSE ") + (ok ? "true" : "false"));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    // GDBus itself refuses methods that the XML does not declare, so this answers a method that is
    // declared there but has no branch here.
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

// Runs when standard input has a line or is closed. Only "query-end" has an effect; other lines
// are read and dropped.
gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* manager = static_cast<Manager*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  // Closing standard input is the way to stop this process, because nothing quits the main loop.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_free(line);
    std::exit(0);
  }
  // g_strstrip trims in place and returns the same pointer, so "query-end\n" becomes "query-end";
  // the std::string copies it before the buffer is freed. The line may be null when nothing could
  // be read yet.
  std::string command = line != nullptr ? g_strstrip(line) : "";
  g_free(line);
  // Before a client has registered there is no bus name to send to, so the command does nothing.
  if (command == "query-end" && !manager->client.empty()) {
    g_dbus_connection_emit_signal(manager->bus, manager->client.c_str(), kClientPath,
                                  "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                                  g_variant_new("(u)", 0u), nullptr);
    // Emitting only queues the message; the flush waits until it has been written to the bus.
    g_dbus_connection_flush_sync(manager->bus, nullptr, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  GError* error = nullptr;
  Manager manager;
  manager.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (manager.bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, &error);
  if (node == nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  // Neither interface declares properties, so the property getter and setter stay null.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // Both objects are registered before the name is requested, so a client that sees the name
  // appear finds them in place.
  g_dbus_connection_register_object(manager.bus, kPath, node->interfaces[0], &vtable, &manager,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(manager.bus, kClientPath, node->interfaces[1], &vtable,
                                    &manager, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      manager.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // Stays 0 when the call fails, so a failed call and a name held by someone else both end in the
  // error below.
  guint32 reply = 0;
  if (owned != nullptr) {
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
  }
  if (reply != 1 /* PRIMARY_OWNER */) {
    std::fprintf(stderr, "could not own %s\n", kName);
    return 1;
  }
  GIOChannel* input = g_io_channel_unix_new(0);
  // G_IO_HUP wakes on_input when the other end closes without sending more, which is what lets the
  // process end.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &manager);
  // Printed once the name is owned and the input watch is set, so a reader can take it as the sign
  // to start.
  say("OWNED");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
