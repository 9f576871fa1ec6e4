#pragma once
// One line on the standard error stream when a window's page has not drawn by the time its window takes its
// place without it: what the window and the page are doing then, so that a page that never draws can be told
// apart from a slow one, and from one that WebKit believes hidden.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace quillo::gtk {

struct SlowDrawFacts {
  std::string label;
  std::chrono::milliseconds waited;
  bool page_loaded = false;
};

// Writes what GTK knows at once, then asks the page (without waiting on it) how it sees itself and whether an
// animation frame comes, and writes that answer in a second line when it arrives.
void report_slow_draw(GtkWidget* window, WebKitWebView* view, const SlowDrawFacts& facts);

// The page drew after all, `waited` after it was asked.
void report_late_draw(const std::string& label, std::chrono::milliseconds waited);

}  // namespace quillo::gtk
