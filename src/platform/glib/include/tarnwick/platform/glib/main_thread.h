// Handing work to the thread that runs the application's main loop.
//
// g_main_context_invoke is not enough for that: it runs the function on
// whichever thread manages to acquire the context, and an application loop
// (g_application_run) iterates the default context one step at a time,
// releasing it between steps. A call from a pool thread that falls between two
// steps acquires the context itself and runs GTK or WebKit code off the main
// thread. Here a task from another thread always goes through an idle source
// the main loop dispatches.
#pragma once

#include <glib.h>

#include <functional>
#include <thread>
#include <utility>

namespace tarnwick::platform::glib {

// Runs `task` from the default context's loop, never at once, also when called
// on the thread that runs that loop.
inline void run_from_loop(std::function<void()> task) {
  using Task = std::function<void()>;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// The thread that constructed it, taken to be the one that runs the main loop.
class MainThread {
 public:
  MainThread() : id_(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == id_; }

  // Runs `task` at once when called on the main thread, else from its loop.
  void run(std::function<void()> task) const {
    if (is_current())
      task();
    else
      run_from_loop(std::move(task));
  }

 private:
  std::thread::id id_;
};

}  // namespace tarnwick::platform::glib
