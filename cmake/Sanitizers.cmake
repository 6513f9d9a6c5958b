# TAVIX_SANITIZE=thread or address: every target of the build is compiled and linked with that
# sanitizer. Meant for a build folder of its own (build-tsan, build-asan); the default build
# leaves it empty, and scripts/test.sh (so CI) runs the e2e and x11 tests in build-asan too.
# Tests get TSAN_OPTIONS / ASAN_OPTIONS from tavix_add_test, the e2e scripts from their
# CMakeLists (TAVIX_SANITIZER_ENV).
set(TAVIX_SANITIZE "" CACHE STRING "Sanitizer for every target: thread, address or empty")
set_property(CACHE TAVIX_SANITIZE PROPERTY STRINGS "" thread address)

set(TAVIX_SANITIZER_ENV)
if(TAVIX_SANITIZE STREQUAL "thread")
  # Only third-party noise belongs in the suppressions file; races of ours are fixed.
  list(APPEND TAVIX_SANITIZER_ENV
    "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp:second_deadlock_stack=1:history_size=4")
elseif(TAVIX_SANITIZE STREQUAL "address")
  # Built before the sanitizer options below apply, so that programs without the sanitizer
  # (the shell, ffmpeg) can preload it too.
  add_library(tavix_keep_modules SHARED ${PROJECT_SOURCE_DIR}/tests/sanitizer/keep_modules.c)
  set_target_properties(tavix_keep_modules PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  list(APPEND TAVIX_SANITIZER_ENV
    "LD_PRELOAD=${CMAKE_BINARY_DIR}/lib/libtavix_keep_modules.so"
    # No session bus to start: libdbus's autolaunch (VLC's and SDL's screen-saver inhibit) forks
    # a child that allocates before exec, which hangs on the sanitizer allocator's lock and
    # keeps the program's single-instance lock.
    "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/no-session-bus"
    # Reports go to files, so that one of a program no test waits for (a tool the console
    # started) is seen too; scripts/test.sh lists them.
    "ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1:verify_asan_link_order=0:log_exe_name=1:log_path=${CMAKE_BINARY_DIR}/sanitizer-reports/asan"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
elseif(TAVIX_SANITIZE)
  message(FATAL_ERROR "TAVIX_SANITIZE is thread, address or empty, not '${TAVIX_SANITIZE}'")
endif()

if(TAVIX_SANITIZE STREQUAL "address")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sanitizer-reports)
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
