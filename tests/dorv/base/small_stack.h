// Runs a function on a thread of its own with a small stack, for tests that
// show a decoder or a destructor does not recurse with the depth of its input.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace dorv::testing {

// Runs f on a new thread whose stack holds `stack_bytes` and waits for it;
// false when the thread could not be started.
inline bool run_on_small_stack(std::size_t stack_bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return false;
  }
  const bool sized = pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  pthread_t thread;
  const bool started = sized && pthread_create(
                                    &thread, &attr,
                                    [](void* arg) -> void* {
                                      (*static_cast<const std::function<void()>*>(arg))();
                                      return nullptr;
                                    },
                                    const_cast<std::function<void()>*>(&f)) == 0;
  pthread_attr_destroy(&attr);
  if (started) {
    pthread_join(thread, nullptr);
  }
  return started;
}

}  // namespace dorv::testing
