// A minimal org.kde.StatusNotifierWatcher for sessions without a desktop panel.
//
// Tray icons built on StatusNotifierItem (Ayatana AppIndicator) only export themselves once a watcher owns
// its name on the session bus. This one accepts every registration, tells that a host is present, forgets
// items whose owner leaves the bus, and reports each change on standard output as one JSON line with the
// CLOCK_MONOTONIC time in nanoseconds, so that a test or a benchmark can wait for the tray and time it:
//
//   {"event":"owned","t_ns":...}
//   {"event":"registered","item":":1.5/org/ayatana/NotificationItem/quillo","service":":1.5",
//    "path":"/org/ayatana/NotificationItem/quillo","t_ns":...}
//   {"event":"unregistered","item":"...","t_ns":...}
//
// It ends on SIGTERM or SIGINT, and when it loses the bus or the name.
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

// Parsed once in main into watcher.node; on_bus_acquired exports interfaces[0], so this must stay
// the only interface, or the first.
static const char* kIntrospection =
    "<node>"
    " <interface name='org.kde.StatusNotifierWatcher'>"
    "  <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "  <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "  <property name='ProtocolVersion' type='i' access='read'/>"
    "  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "  <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "  <signal name='StatusNotifierHostRegistered'/>"
    "  <signal name='StatusNotifierHostUnregistered'/>"
    " </interface>"
    "</node>";

static const char* kWatcherPath = "/StatusNotifierWatcher";
static const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

// The item text always starts with the service, so report can take the object path as the tail of
// item that follows strlen(service) bytes.
typedef struct {
  char* item;     // "<service><path>", the form hosts read from RegisteredStatusNotifierItems
  char* service;  // the bus name that owns the item
  // Watch id from g_bus_watch_name_on_connection; item_free releases it, so removing an item also
  // stops watching its owner.
  guint name_watch;
} Item;

typedef struct {
  GMainLoop* loop;
  GDBusConnection* connection;
  GDBusNodeInfo* node;
  // The array owns each Item through item_free, which runs on removal and on the final
  // g_ptr_array_free.
  GPtrArray* items;  // of Item*
  int exit_code;
} Watcher;

// The cast makes the seconds multiply in 64 bits; 2 s and 5 ns give 2000000005.
static gint64 monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (gint64)now.tv_sec * 1000000000 + now.tv_nsec;
}

// Bus names and object paths hold no character that JSON would need escaped, but a client may send anything.
static void print_json_string(const char* text) {
  putchar('"');
  for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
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

static void report(const char* event, const Item* item) {
  printf("{\"event\":\"%s\"", event);
  if (item) {
    printf(",\"item\":");
    print_json_string(item->item);
    printf(",\"service\":");
    print_json_string(item->service);
    printf(",\"path\":");
    // For item ":1.5/org/ayatana/NotificationItem/quillo" and service ":1.5", this prints
    // "/org/ayatana/NotificationItem/quillo".
    print_json_string(item->item + strlen(item->service));
  }
  printf(",\"t_ns\":%" G_GINT64_FORMAT "}\n", monotonic_ns());
  // Flushing each line lets a reader on a pipe see the event at once instead of when the buffer
  // fills.
  fflush(stdout);
}

static void item_free(gpointer data) {
  Item* item = data;
  if (item->name_watch) g_bus_unwatch_name(item->name_watch);
  g_free(item->item);
  g_free(item->service);
  g_free(item);
}

// A NULL destination broadcasts the signal; the floating parameters variant is consumed by the
// call.
static void emit(Watcher* watcher, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(watcher->connection, NULL, kWatcherPath, kWatcherInterface, signal,
                                parameters, NULL);
}

// Removes every item owned by the vanished name, since one service may register several paths.
static void on_item_owner_vanished(GDBusConnection* connection, const char* name, gpointer user_data) {
  (void)connection;
  Watcher* watcher = user_data;
  for (guint i = 0; i < watcher->items->len;) {
    Item* item = g_ptr_array_index(watcher->items, i);
    if (g_strcmp0(item->service, name) != 0) {
      // The index advances only past kept items, because removal moves a later item into slot i.
      ++i;
      continue;
    }
    // Reported and signalled before removal, because removal frees the item through item_free.
    report("unregistered", item);
    emit(watcher, "StatusNotifierItemUnregistered", g_variant_new("(s)", item->item));
    g_ptr_array_remove_index(watcher->items, i);
  }
}

// With sender ":1.5" and argument "/tray" the item is ":1.5/tray"; with argument
// "org.example.Tray" it is "org.example.Tray/StatusNotifierItem".
static void register_item(Watcher* watcher, const char* sender, const char* argument) {
  // The argument is an object path on the caller's connection, or a bus name whose item sits at the
  // conventional path.
  const gboolean is_path = argument[0] == '/';
  const char* service = is_path ? sender : argument;
  const char* path = is_path ? argument : "/StatusNotifierItem";
  char* text = g_strconcat(service, path, NULL);
  // A repeated registration is dropped with no report or signal, so each item text appears only
  // once.
  for (guint i = 0; i < watcher->items->len; ++i) {
    Item* known = g_ptr_array_index(watcher->items, i);
    if (g_strcmp0(known->item, text) == 0) {
      g_free(text);
      return;
    }
  }
  Item* item = g_new0(Item, 1);
  item->item = text;
  item->service = g_strdup(service);
  g_ptr_array_add(watcher->items, item);
  // The watch is set up only after the item is stored, and it passes the watcher so the vanished
  // handler can search the list.
  item->name_watch =
      g_bus_watch_name_on_connection(watcher->connection, service, G_BUS_NAME_WATCHER_FLAGS_NONE, NULL,
                                     on_item_owner_vanished, watcher, NULL);
  report("registered", item);
  emit(watcher, "StatusNotifierItemRegistered", g_variant_new("(s)", item->item));
}

static void on_method_call(GDBusConnection* connection, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer user_data) {
  (void)connection;
  (void)path;
  (void)interface;
  Watcher* watcher = user_data;
  const char* argument = NULL;
  // Both declared methods take a single string, so "(&s)" borrows it from parameters without
  // copying.
  g_variant_get(parameters, "(&s)", &argument);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    register_item(watcher, sender, argument);
  } else if (g_strcmp0(method, "RegisterStatusNotifierHost") == 0) {
    // Host registrations are only signalled, never stored; on_get_property always answers that a
    // host is present.
    emit(watcher, "StatusNotifierHostRegistered", NULL);
  }
  // Every call gets an empty reply, the same for duplicates and for host registration.
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_get_property(GDBusConnection* connection, const char* sender, const char* path,
                                 const char* interface, const char* property, GError** error,
                                 gpointer user_data) {
  (void)connection;
  (void)sender;
  (void)path;
  (void)interface;
  (void)error;
  Watcher* watcher = user_data;
  // Any property other than these two falls through to the item list, as
  // RegisteredStatusNotifierItems is the only other one declared.
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (guint i = 0; i < watcher->items->len; ++i) {
    const Item* item = g_ptr_array_index(watcher->items, i);
    g_variant_builder_add(&builder, "s", item->item);
  }
  return g_variant_builder_end(&builder);
}

// No set handler, since every declared property is read-only.
static const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, NULL, {0}};

static void on_bus_acquired(GDBusConnection* connection, const char* name, gpointer user_data) {
  (void)name;
  Watcher* watcher = user_data;
  // Stored here so emit can send signals; it stays NULL in the zeroed Watcher until the bus is
  // acquired.
  watcher->connection = connection;
  GError* error = NULL;
  if (!g_dbus_connection_register_object(connection, kWatcherPath, watcher->node->interfaces[0], &kVTable,
                                         watcher, NULL, &error)) {
    fprintf(stderr, "sni-watcher: cannot export %s: %s\n", kWatcherPath, error->message);
    g_error_free(error);
    watcher->exit_code = 1;
    g_main_loop_quit(watcher->loop);
  }
}

static void on_name_acquired(GDBusConnection* connection, const char* name, gpointer user_data) {
  (void)connection;
  (void)name;
  (void)user_data;
  report("owned", NULL);
}

static void on_name_lost(GDBusConnection* connection, const char* name, gpointer user_data) {
  Watcher* watcher = user_data;
  // A NULL connection means no session bus connection could be made, as opposed to losing the name
  // to another owner.
  fprintf(stderr, "sni-watcher: %s %s\n", connection ? "lost the name" : "no session bus for", name);
  watcher->exit_code = 1;
  g_main_loop_quit(watcher->loop);
}

static gboolean on_stop_signal(gpointer user_data) {
  Watcher* watcher = user_data;
  g_main_loop_quit(watcher->loop);
  // G_SOURCE_REMOVE drops the handler, so a second signal falls back to its default action.
  return G_SOURCE_REMOVE;
}

int main(void) {
  // Zeroing makes exit_code 0 unless a failure handler sets it to 1.
  Watcher watcher = {0};
  GError* error = NULL;
  watcher.node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!watcher.node) {
    fprintf(stderr, "sni-watcher: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  watcher.items = g_ptr_array_new_with_free_func(item_free);
  watcher.loop = g_main_loop_new(NULL, FALSE);
  // Signal handlers are added before the loop runs, so SIGTERM or SIGINT stops the loop rather
  // than killing the process before cleanup.
  g_unix_signal_add(SIGTERM, on_stop_signal, &watcher);
  g_unix_signal_add(SIGINT, on_stop_signal, &watcher);
  const guint owner =
      g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                     on_bus_acquired, on_name_acquired, on_name_lost, &watcher, NULL);
  // Runs until a stop signal, a lost name or bus, or a failed export quits the loop.
  g_main_loop_run(watcher.loop);
  // Releasing the name before freeing items keeps bus callbacks from touching a freed list.
  g_bus_unown_name(owner);
  g_ptr_array_free(watcher.items, TRUE);
  g_dbus_node_info_unref(watcher.node);
  g_main_loop_unref(watcher.loop);
  return watcher.exit_code;
}
