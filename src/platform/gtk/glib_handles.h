#pragma once
// Owning handles for the GLib, GObject and WebKit values the desktop platform keeps.

#include <glib-object.h>

#include <memory>
#include <string>

namespace quillo::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller owns (a "transfer full" result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Adds a reference of our own, sinking a floating one (widgets, menu items).
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

inline std::string error_text(const GError* error) {
  return error ? error->message : "unknown error";
}

// "" for null.
inline std::string text_or_empty(const char* text) {
  return text ? text : "";
}

}  // namespace quillo::gtk
