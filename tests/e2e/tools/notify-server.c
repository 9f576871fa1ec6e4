// A stand-in desktop notification service (org.freedesktop.Notifications) for the end-to-end tests.
//
// It accepts every notification and reports each call on standard output as one JSON line:
//
//   {"event":"owned"}
//   {"event":"notify","id":1,"sender":":1.5","app":"Quillo","icon":"","summary":"...","body":"...",
//    "actions":["default","Open"],"hints":["image-data","sound-name"],"sound":"message-new-instant"}
//
// A test clicks a notification by calling the extra method org.quillo.test.NotificationServer.Click(u id),
// on which the service emits ActionInvoked(id, "default") from its own connection, as a real one does when
// the user clicks. Close(u id) emits NotificationClosed(id, 2), as when the user dismisses it; after that a
// Click stands for a server that misbehaves.
//
// It ends on SIGTERM or SIGINT, and when it loses the bus or the name.
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>

static const char* kIntrospection =
    "<node>"
    " <interface name='org.freedesktop.Notifications'>"
    "  <method name='Notify'>"
    "   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "  </method>"
    "  <method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "  <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "  <method name='GetServerInformation'>"
    "   <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "   <arg type='s' direction='out'/>"
    "  </method>"
    "  <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "  <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    " </interface>"
    " <interface name='org.quillo.test.NotificationServer'>"
    "  <method name='Click'><arg type='u' direction='in'/></method>"
    "  <method name='Close'><arg type='u' direction='in'/></method>"
    " </interface>"
    "</node>";

static const char* kPath = "/org/freedesktop/Notifications";
static const char* kInterface = "org.freedesktop.Notifications";

static GMainLoop* loop;
static guint32 last_id;

static void append_json_string(GString* out, const char* text) {
  g_string_append_c(out, '"');
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
    if (*c == '"' || *c == '\\')
      g_string_append_printf(out, "\\%c", *c);
    else if (*c < 0x20)
      g_string_append_printf(out, "\\u%04x", *c);
    else
      g_string_append_c(out, (char)*c);
  }
  g_string_append_c(out, '"');
}

static void report_notify(const char* sender, guint32 id, GVariant* parameters) {
  const char *app, *icon, *summary, *body;
  guint32 replaces;
  GVariantIter *actions, *hints;
  gint32 timeout;
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                &timeout);
  GString* line = g_string_new("{\"event\":\"notify\",\"id\":");
  g_string_append_printf(line, "%u,\"sender\":", id);
  append_json_string(line, sender);
  g_string_append(line, ",\"app\":");
  append_json_string(line, app);
  g_string_append(line, ",\"icon\":");
  append_json_string(line, icon);
  g_string_append(line, ",\"summary\":");
  append_json_string(line, summary);
  g_string_append(line, ",\"body\":");
  append_json_string(line, body);
  g_string_append(line, ",\"actions\":[");
  const char* action;
  gboolean first = TRUE;
  while (g_variant_iter_next(actions, "&s", &action)) {
    if (!first) g_string_append_c(line, ',');
    first = FALSE;
    append_json_string(line, action);
  }
  g_string_append(line, "],\"hints\":[");
  const char* key;
  GVariant* value;
  const char* sound = "";
  first = TRUE;
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    if (!first) g_string_append_c(line, ',');
    first = FALSE;
    append_json_string(line, key);
    if (strcmp(key, "sound-name") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
      sound = g_variant_get_string(value, NULL);  // the hints variant keeps it alive
    g_variant_unref(value);
  }
  g_string_append(line, "],\"sound\":");
  append_json_string(line, sound);
  g_string_append(line, "}");
  puts(line->str);
  fflush(stdout);
  g_string_free(line, TRUE);
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);
}

static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer data) {
  (void)data;
  if (strcmp(method, "Notify") == 0) {
    const guint32 id = ++last_id;
    report_notify(sender, id, parameters);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (strcmp(method, "GetCapabilities") == 0) {
    const char* capabilities[] = {"actions", "body", "body-markup", "sound", NULL};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stand-in", "quillo", "1", "1.2"));
  } else if (strcmp(method, "CloseNotification") == 0) {
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else if (strcmp(method, "Click") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_connection_emit_signal(connection, NULL, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), NULL);
    printf("{\"event\":\"clicked\",\"id\":%u}\n", id);
    fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else if (strcmp(method, "Close") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_connection_emit_signal(connection, NULL, kPath, kInterface, "NotificationClosed",
                                  g_variant_new("(uu)", id, 2u), NULL);
    printf("{\"event\":\"closed\",\"id\":%u}\n", id);
    fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
  }
  (void)path;
  (void)interface;
}

static const GDBusInterfaceVTable kVtable = {on_method_call, NULL, NULL, {0}};

static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)name;
  GDBusNodeInfo* info = data;
  for (int i = 0; info->interfaces[i]; ++i)
    g_dbus_connection_register_object(connection, kPath, info->interfaces[i], &kVtable, NULL, NULL, NULL);
}

static void on_name_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  puts("{\"event\":\"owned\"}");
  fflush(stdout);
}

static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  g_main_loop_quit(loop);
}

static gboolean on_signal(gpointer data) {
  (void)data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(void) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, on_signal, NULL);
  g_unix_signal_add(SIGINT, on_signal, NULL);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, kInterface, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus,
                                     on_name_acquired, on_name_lost, info, NULL);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(info);
  return 0;
}
