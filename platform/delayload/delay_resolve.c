// The run-time half of a delay-loaded library set (cmake/DelayLoad.cmake): each function's stub
// jumps through its slot, which at first leads here. Its library is opened on the first call of
// any of its functions, so a program starts without loading (and relocating) libraries it may
// never use. A missing library or function ends the program: the call has nowhere to go.
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

// Made by the generator, one entry per function.
extern const char* const tavix_delay_names[];
extern const unsigned short tavix_delay_library_of[];
extern const char* const tavix_delay_libraries[];
extern void* tavix_delay_handles[];
extern void* tavix_delay_slots[];

__attribute__((visibility("hidden"))) void* tavix_delay_resolve(unsigned long index) {
  static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  const unsigned library = tavix_delay_library_of[index];
  pthread_mutex_lock(&lock);
  void* handle = tavix_delay_handles[library];
  if (!handle) {
    // Global, so that anything loaded later which needs the library finds this copy.
    handle = dlopen(tavix_delay_libraries[library], RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) {
      fprintf(stderr, "cannot load %s: %s\n", tavix_delay_libraries[library], dlerror());
      abort();
    }
    tavix_delay_handles[library] = handle;
  }
  void* function = dlsym(handle, tavix_delay_names[index]);
  if (!function) {
    fprintf(stderr, "%s has no %s\n", tavix_delay_libraries[library], tavix_delay_names[index]);
    abort();
  }
  __atomic_store_n(&tavix_delay_slots[index], function, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&lock);
  return function;
}
