// A value of each thread, made on the thread's first use and destroyed when the thread ends: what
// a thread_local with a destructor would be. Under mingw-w64's emulated thread-local storage the
// storage of such a thread_local can be freed before its destructor runs at the thread's end,
// which then reads freed memory; a thread key holds the value outside that storage.
#pragma once

#include <pthread.h>

namespace vrel {

template <typename T>
class ThreadSlot {
 public:
  ThreadSlot() { ::pthread_key_create(&key_, [](void* value) { delete static_cast<T*>(value); }); }
  // Slots live as statics for the process's life: the key is never deleted.
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // This thread's value, value-initialised on first use.
  T& get() {
    auto* value = static_cast<T*>(::pthread_getspecific(key_));
    if (value == nullptr) {
      value = new T();
      ::pthread_setspecific(key_, value);
    }
    return *value;
  }

 private:
  pthread_key_t key_{};
};

}  // namespace vrel
