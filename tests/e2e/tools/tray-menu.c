// Reads and clicks the menu of the tray icon registered at the session's StatusNotifierWatcher, the way a
// desktop panel does: com.canonical.dbusmenu over D-Bus.
//
//   tray-menu show           prints the icon and its menu as one JSON object:
//                            {"item":"...","id":"...","title":"...","status":"...","menu":"/path",
//                             "entries":[{"id":1,"label":"New quil","enabled":true,"visible":true,
//                                         "type":"standard"}, ...]}
//   tray-menu click LABEL    sends "clicked" to the visible top-level entry whose label is exactly LABEL
//
// Exit status: 0 done, 3 no icon registered or no such entry, 1 a D-Bus failure, 2 bad usage.
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const int kTimeoutMs = 5000;

typedef struct {
  char* service;
  char* item_path;
  GVariant* properties;  // a{sv} of org.kde.StatusNotifierItem
  char* menu_path;
} TrayIcon;

static void print_json_string(const char* text) {
  putchar('"');
  for (const unsigned char* c = (const unsigned char*)(text ? text : ""); *c; ++c) {
    if (*c == '"' || *c == '\\') {
      printf("\\%c", *c);
    } else if (*c < 0x20) {
      printf("\\u%04x", *c);
    } else {
      putchar(*c);
    }
  }
  putchar('"');
}

static GVariant* call(GDBusConnection* bus, const char* service, const char* path, const char* interface,
                      const char* method, GVariant* parameters, const char* reply_type) {
  GError* error = NULL;
  GVariant* reply = g_dbus_connection_call_sync(bus, service, path, interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : NULL,
                                                G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, NULL, &error);
  if (!reply) {
    fprintf(stderr, "tray-menu: %s.%s on %s%s: %s\n", interface, method, service, path, error->message);
    g_error_free(error);
  }
  return reply;
}

// The first registered item; false when there is none (or no watcher).
static gboolean find_icon(GDBusConnection* bus, TrayIcon* icon) {
  GVariant* reply = call(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), "(v)");
  if (!reply) return FALSE;
  GVariant* boxed = NULL;
  g_variant_get(reply, "(v)", &boxed);
  gsize count = 0;
  const char** items = g_variant_get_strv(boxed, &count);
  gboolean found = FALSE;
  if (count > 0) {
    const char* slash = strchr(items[0], '/');
    if (slash) {
      icon->service = g_strndup(items[0], (gsize)(slash - items[0]));
      icon->item_path = g_strdup(slash);
      found = TRUE;
    }
  }
  g_free(items);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  if (!found) return FALSE;

  GVariant* all = call(bus, icon->service, icon->item_path, "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  if (!all) return FALSE;
  g_variant_get(all, "(@a{sv})", &icon->properties);
  g_variant_unref(all);
  const char* menu = NULL;
  if (!g_variant_lookup(icon->properties, "Menu", "&o", &menu)) {
    fprintf(stderr, "tray-menu: the item exports no menu\n");
    return FALSE;
  }
  icon->menu_path = g_strdup(menu);
  return TRUE;
}

static const char* string_property(GVariant* properties, const char* key, const char* fallback) {
  const char* value = NULL;
  return g_variant_lookup(properties, key, "&s", &value) ? value : fallback;
}

static gboolean bool_property(GVariant* properties, const char* key, gboolean fallback) {
  gboolean value = fallback;
  g_variant_lookup(properties, key, "b", &value);
  return value;
}

// The top-level entries: (ia{sv}av) each.
static GVariant* menu_layout(GDBusConnection* bus, const TrayIcon* icon) {
  const char* no_properties[] = {NULL};
  GVariant* reply = call(bus, icon->service, icon->menu_path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, 1, no_properties), "(u(ia{sv}av))");
  if (!reply) return NULL;
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  g_variant_unref(root);
  g_variant_unref(reply);
  return children;
}

static int show(GDBusConnection* bus, const TrayIcon* icon) {
  GVariant* children = menu_layout(bus, icon);
  if (!children) return 1;
  printf("{\"item\":");
  print_json_string(icon->service);
  printf(",\"path\":");
  print_json_string(icon->item_path);
  printf(",\"id\":");
  print_json_string(string_property(icon->properties, "Id", ""));
  printf(",\"title\":");
  print_json_string(string_property(icon->properties, "Title", ""));
  printf(",\"status\":");
  print_json_string(string_property(icon->properties, "Status", ""));
  printf(",\"menu\":");
  print_json_string(icon->menu_path);
  printf(",\"entries\":[");
  const gsize count = g_variant_n_children(children);
  for (gsize i = 0; i < count; ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* entry = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = NULL;
    g_variant_get_child(entry, 0, "i", &id);
    properties = g_variant_get_child_value(entry, 1);
    printf("%s{\"id\":%d,\"label\":", i ? "," : "", id);
    print_json_string(string_property(properties, "label", ""));
    printf(",\"enabled\":%s", bool_property(properties, "enabled", TRUE) ? "true" : "false");
    printf(",\"visible\":%s", bool_property(properties, "visible", TRUE) ? "true" : "false");
    printf(",\"type\":");
    print_json_string(string_property(properties, "type", "standard"));
    printf("}");
    g_variant_unref(properties);
    g_variant_unref(entry);
    g_variant_unref(boxed);
  }
  printf("]}\n");
  g_variant_unref(children);
  return 0;
}

static int click(GDBusConnection* bus, const TrayIcon* icon, const char* label) {
  GVariant* children = menu_layout(bus, icon);
  if (!children) return 1;
  gint32 target = -1;
  const gsize count = g_variant_n_children(children);
  for (gsize i = 0; i < count && target < 0; ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* entry = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(entry, 0, "i", &id);
    GVariant* properties = g_variant_get_child_value(entry, 1);
    if (bool_property(properties, "visible", TRUE) &&
        g_strcmp0(string_property(properties, "label", ""), label) == 0) {
      target = id;
    }
    g_variant_unref(properties);
    g_variant_unref(entry);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  if (target < 0) {
    fprintf(stderr, "tray-menu: no visible entry labelled \"%s\"\n", label);
    return 3;
  }
  // Sent the way a panel sends it, without waiting for a reply: an item such as "Quit" may end the
  // application before it gets round to answering.
  GDBusMessage* event =
      g_dbus_message_new_method_call(icon->service, icon->menu_path, "com.canonical.dbusmenu", "Event");
  g_dbus_message_set_body(event,
                          g_variant_new("(isvu)", target, "clicked", g_variant_new_int32(0), (guint32)0));
  g_dbus_message_set_flags(event, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  GError* error = NULL;
  const gboolean sent =
      g_dbus_connection_send_message(bus, event, G_DBUS_SEND_MESSAGE_FLAGS_NONE, NULL, &error) &&
      g_dbus_connection_flush_sync(bus, NULL, &error);
  g_object_unref(event);
  if (!sent) {
    fprintf(stderr, "tray-menu: Event: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  const gboolean is_show = argc == 2 && strcmp(argv[1], "show") == 0;
  const gboolean is_click = argc == 3 && strcmp(argv[1], "click") == 0;
  if (!is_show && !is_click) {
    fprintf(stderr, "usage: tray-menu show | tray-menu click LABEL\n");
    return 2;
  }
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "tray-menu: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  TrayIcon icon = {0};
  int status = 3;
  if (find_icon(bus, &icon))
    status = is_show ? show(bus, &icon) : click(bus, &icon, argv[2]);
  else
    fprintf(stderr, "tray-menu: no tray icon registered\n");
  g_free(icon.service);
  g_free(icon.item_path);
  g_free(icon.menu_path);
  if (icon.properties) g_variant_unref(icon.properties);
  g_object_unref(bus);
  return status;
}
