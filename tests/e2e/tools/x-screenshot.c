// Writes a PNG of the whole X screen (the root window and everything mapped on it), and optionally finds
// colours in it, so that a test can tell what is on screen without looking at the picture.
//   x-screenshot OUT.png [RRGGBB ...]
// With colours it prints {"width":W,"height":H,"colors":{"3aafa9":{"count":N,"box":[x0,y0,x1,y1]}}}: how many
// pixels match each colour (each channel within 3) and the box around them (null when none).
// Reads DISPLAY like any X client.
#include <gdk/gdk.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct {
  const char* hex;
  int red, green, blue;
  long count;
  int x0, y0, x1, y1;
} Colour;

static gboolean close_to(int a, int b) {
  return abs(a - b) <= 3;
}

static void find_colours(GdkPixbuf* image, Colour* colours, int count) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + (gsize)y * stride + (gsize)x * channels;
      for (int i = 0; i < count; ++i) {
        Colour* c = &colours[i];
        if (!close_to(p[0], c->red) || !close_to(p[1], c->green) || !close_to(p[2], c->blue)) continue;
        if (c->count++ == 0) {
          c->x0 = c->x1 = x;
          c->y0 = c->y1 = y;
        }
        if (x < c->x0) c->x0 = x;
        if (x > c->x1) c->x1 = x;
        if (y > c->y1) c->y1 = y;
      }
    }
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: x-screenshot OUT.png [RRGGBB ...]\n");
    return 2;
  }
  const int colour_count = argc - 2;
  Colour* colours = g_new0(Colour, colour_count > 0 ? colour_count : 1);
  for (int i = 0; i < colour_count; ++i) {
    unsigned value = 0;
    if (sscanf(argv[i + 2], "%6x", &value) != 1) {
      fprintf(stderr, "x-screenshot: not a colour: %s\n", argv[i + 2]);
      return 2;
    }
    colours[i] = (Colour){
        argv[i + 2], (int)(value >> 16) & 0xff, (int)(value >> 8) & 0xff, (int)value & 0xff, 0, 0, 0, 0, 0};
  }
  int gdk_argc = 1;
  if (!gdk_init_check(&gdk_argc, &argv)) {
    fprintf(stderr, "x-screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  const int width = gdk_window_get_width(root);
  const int height = gdk_window_get_height(root);
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  if (!image) {
    fprintf(stderr, "x-screenshot: cannot read the screen\n");
    return 1;
  }
  GError* error = NULL;
  if (!gdk_pixbuf_save(image, argv[1], "png", &error, NULL)) {
    fprintf(stderr, "x-screenshot: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  if (colour_count > 0) {
    find_colours(image, colours, colour_count);
    printf("{\"width\":%d,\"height\":%d,\"colors\":{", width, height);
    for (int i = 0; i < colour_count; ++i) {
      const Colour* c = &colours[i];
      printf("%s\"%.6s\":{\"count\":%ld,\"box\":", i ? "," : "", c->hex, c->count);
      if (c->count)
        printf("[%d,%d,%d,%d]}", c->x0, c->y0, c->x1, c->y1);
      else
        printf("null}");
    }
    printf("}}\n");
  }
  g_object_unref(image);
  g_free(colours);
  return 0;
}
