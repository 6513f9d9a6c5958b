# TAVIX_SANITIZE=thread or address: every target of the build is compiled and linked with that
# sanitizer. Meant for a build folder of its own (build-tsan, build-asan); the default build
# and CI leave it empty. Tests then get TSAN_OPTIONS / ASAN_OPTIONS from tavix_add_test.
set(TAVIX_SANITIZE "" CACHE STRING "Sanitizer for every target: thread, address or empty")
set_property(CACHE TAVIX_SANITIZE PROPERTY STRINGS "" thread address)

set(TAVIX_SANITIZER_ENV)
if(TAVIX_SANITIZE STREQUAL "thread")
  # Only third-party noise belongs in the suppressions file; races of ours are fixed.
  list(APPEND TAVIX_SANITIZER_ENV
    "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp:second_deadlock_stack=1:history_size=4")
elseif(TAVIX_SANITIZE STREQUAL "address")
  list(APPEND TAVIX_SANITIZER_ENV
    "ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
elseif(TAVIX_SANITIZE)
  message(FATAL_ERROR "TAVIX_SANITIZE is thread, address or empty, not '${TAVIX_SANITIZE}'")
endif()

if(TAVIX_SANITIZE)
  add_compile_options(-fsanitize=${TAVIX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TAVIX_SANITIZE})
endif()
if(TAVIX_SANITIZE STREQUAL "address")
  # g++ 12 with the address sanitizer warns of <regex> internals "maybe uninitialized"; the
  # default build keeps the warning.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
