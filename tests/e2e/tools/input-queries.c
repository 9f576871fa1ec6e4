// What the X server tells each client that asks where the pointer is (QueryPointer) or which keys are down
// (QueryKeymap), recorded with the RECORD extension. Prints "recording" once recording has begun, then a
// JSON line for a client whenever the pointer's answer differs from the one it got before and whenever it
// has asked for the keymap:
//   {"pid":P,"client":ID,"x":X,"y":Y,"buttons":MASK,"keymaps":N}
// pid: the client's process (-1 when the server does not know it); x, y, buttons: its latest answer about
// the pointer (null before the first; buttons is the state mask, Button1Mask is 256); keymaps: how many
// keymap answers it has had. A program that samples the pointer has seen the left button down at a spot
// once a line of it says so; one that reads the keyboard once per frame counts its frames in keymaps.
//   input-queries
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/record.h>
#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define MAX_CLIENTS 256

struct client {
  XID id_base;
  long pid;
  int answered;
  int x, y;
  unsigned buttons;
  unsigned long keymaps;
};

struct recorder {
  Display* control;
  struct client clients[MAX_CLIENTS];
  int count;
};

static long pid_of(Display* display, XID id_base) {
  XResClientIdSpec spec = {.client = id_base, .mask = XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = NULL;
  long pid = -1;
  if (XResQueryClientIds(display, 1, &spec, &count, &ids) != Success) return -1;
  for (long i = 0; i < count; i++)
    if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&ids[i]);
  XResClientIdsDestroy(count, ids);
  return pid;
}

static int index_of(const struct recorder* recorder, XID id_base) {
  for (int i = 0; i < recorder->count; i++)
    if (recorder->clients[i].id_base == id_base) return i;
  return -1;
}

static void forget(struct recorder* recorder, int index) {
  memmove(&recorder->clients[index], &recorder->clients[index + 1],
          sizeof recorder->clients[0] * (size_t)(recorder->count - index - 1));
  recorder->count--;
}

static struct client* client_of(struct recorder* recorder, XID id_base) {
  const int known = index_of(recorder, id_base);
  if (known >= 0) return &recorder->clients[known];
  if (recorder->count == MAX_CLIENTS) forget(recorder, 0);
  struct client* added = &recorder->clients[recorder->count++];
  *added = (struct client){.id_base = id_base, .pid = pid_of(recorder->control, id_base)};
  return added;
}

static uint16_t field16(const unsigned char* bytes, int swapped) {
  uint16_t value;
  memcpy(&value, bytes, sizeof value);
  return swapped ? (uint16_t)((value >> 8) | (value << 8)) : value;
}

static void print(const struct client* client) {
  if (client->answered)
    printf("{\"pid\":%ld,\"client\":%lu,\"x\":%d,\"y\":%d,\"buttons\":%u,\"keymaps\":%lu}\n", client->pid,
           client->id_base, client->x, client->y, client->buttons, client->keymaps);
  else
    printf("{\"pid\":%ld,\"client\":%lu,\"x\":null,\"y\":null,\"buttons\":null,\"keymaps\":%lu}\n",
           client->pid, client->id_base, client->keymaps);
  fflush(stdout);
}

static void on_reply(struct recorder* recorder, const XRecordInterceptData* data) {
  const unsigned char* reply = data->data;
  if (reply[0] != X_Reply) return;
  struct client* client = client_of(recorder, data->id_base);
  // Only the two requests are recorded; their replies differ in length.
  if (data->data_len * 4 == sz_xQueryKeymapReply) {
    client->keymaps++;
    print(client);
    return;
  }
  if (data->data_len * 4 != sz_xQueryPointerReply) return;
  const int swapped = data->client_swapped;
  const int x = (int16_t)field16(reply + offsetof(xQueryPointerReply, rootX), swapped);
  const int y = (int16_t)field16(reply + offsetof(xQueryPointerReply, rootY), swapped);
  const unsigned buttons = field16(reply + offsetof(xQueryPointerReply, mask), swapped);
  if (client->answered && client->x == x && client->y == y && client->buttons == buttons) return;
  client->answered = 1;
  client->x = x;
  client->y = y;
  client->buttons = buttons;
  print(client);
}

static void on_data(XPointer closure, XRecordInterceptData* data) {
  struct recorder* recorder = (struct recorder*)closure;
  if (data->category == XRecordStartOfData) {
    printf("recording\n");
    fflush(stdout);
  } else if (data->category == XRecordFromServer && data->data_len > 0) {
    on_reply(recorder, data);
  } else if (data->category == XRecordClientDied) {
    // Its id base goes to the next client that connects.
    const int known = index_of(recorder, data->id_base);
    if (known >= 0) forget(recorder, known);
  }
  XRecordFreeData(data);
}

int main(int argc, char** argv) {
  (void)argv;
  if (argc != 1) {
    fprintf(stderr, "usage: input-queries\n");
    return 2;
  }
  static struct recorder recorder;
  recorder.control = XOpenDisplay(NULL);
  Display* data = XOpenDisplay(NULL);
  if (!recorder.control || !data) {
    fprintf(stderr, "input-queries: cannot open the display\n");
    return 1;
  }
  int major = 0, minor = 0, event_base = 0, error_base = 0;
  if (!XRecordQueryVersion(recorder.control, &major, &minor)) {
    fprintf(stderr, "input-queries: the X server offers no RECORD extension\n");
    return 1;
  }
  if (!XResQueryExtension(recorder.control, &event_base, &error_base)) {
    fprintf(stderr, "input-queries: the X server offers no X-Resource extension\n");
    return 1;
  }
  XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
  if (!ranges[0] || !ranges[1]) return 1;
  ranges[0]->core_replies.first = ranges[0]->core_replies.last = X_QueryPointer;
  ranges[0]->client_died = True;
  ranges[1]->core_replies.first = ranges[1]->core_replies.last = X_QueryKeymap;
  XRecordClientSpec clients = XRecordAllClients;
  const XRecordContext context = XRecordCreateContext(recorder.control, 0, &clients, 1, ranges, 2);
  if (!context) {
    fprintf(stderr, "input-queries: cannot create a recording context\n");
    return 1;
  }
  XSync(recorder.control, False);
  if (!XRecordEnableContextAsync(data, context, on_data, (XPointer)&recorder)) {
    fprintf(stderr, "input-queries: cannot enable the recording context\n");
    return 1;
  }
  // Until the server goes away or the recorder is ended.
  for (;;) {
    XRecordProcessReplies(data);
    struct pollfd connection = {.fd = ConnectionNumber(data), .events = POLLIN};
    if (poll(&connection, 1, -1) < 0 && errno != EINTR) return 1;
    if (connection.revents & (POLLHUP | POLLERR)) return 0;
  }
}
