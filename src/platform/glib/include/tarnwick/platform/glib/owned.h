// Owning handles for GLib's reference-counted and allocated values: each is a
// unique_ptr whose deleter is the library's own release function, so every
// handle is released on every path. `Object<T>` holds one reference of any
// GObject; `Error` receives a GError from a call and frees it.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace tarnwick::platform::glib {

namespace detail {
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* value) const { Free(value); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TextFree {
  void operator()(gchar* text) const { g_free(text); }
};
struct ObjectListFree {
  void operator()(GSList* list) const { g_slist_free_full(list, g_object_unref); }
};
}  // namespace detail

template <class T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, detail::Freer<T, Free>>;

// One reference to a GObject; `adopt` takes the reference a constructor or a
// "transfer full" call hands over, `retain` adds one of its own.
template <class T>
using Object = std::unique_ptr<T, detail::ObjectUnref>;
template <class T>
Object<T> adopt(T* object) {
  return Object<T>(object);
}
template <class T>
Object<T> retain(T* object) {
  return Object<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// A string GLib allocated.
using Text = std::unique_ptr<gchar, detail::TextFree>;
// A list of GObjects holding one reference each (gtk_file_chooser_get_files).
using ObjectList = std::unique_ptr<GSList, detail::ObjectListFree>;

using Uri = Handle<GUri, g_uri_unref>;
using HashTable = Handle<GHashTable, g_hash_table_unref>;
using Bytes = Handle<GBytes, g_bytes_unref>;
// A GError made here and handed on (the error slot of a call is `Error`).
using OwnedError = Handle<GError, g_error_free>;
using Variant = Handle<GVariant, g_variant_unref>;

// The error slot of one call: pass `out()`, then test and read it.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { g_clear_error(&error_); }

  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  // The error's message, or `fallback` when the call set none.
  std::string message(std::string fallback = "unknown failure") const {
    return error_ != nullptr && error_->message != nullptr ? error_->message : fallback;
  }
  const GError* get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

}  // namespace tarnwick::platform::glib
