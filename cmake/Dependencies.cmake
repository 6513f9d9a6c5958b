# Every outside library, found once so that each folder only links the targets.
find_package(glog REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(Qt6 REQUIRED COMPONENTS Test)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libavdevice libavfilter libswresample libswscale)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
# FFmpeg, SDL and curl, and the two hundred and fifty libraries they bring, are loaded on their
# first call: a window that records, plays and fetches nothing starts without them.
include(${CMAKE_CURRENT_LIST_DIR}/DelayLoad.cmake)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  enable_language(ASM)
  tavix_delay_load(tavix_delayed ${FFMPEG_LINK_LIBRARIES} ${SDL2_LINK_LIBRARIES} ${CURL_LINK_LIBRARIES})
  foreach(target PkgConfig::FFMPEG PkgConfig::SDL2 PkgConfig::CURL)
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES tavix_delayed)
  endforeach()
endif()
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET GLOBAL jsoncpp)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET GLOBAL pugixml)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
# xext: the previews' MIT shared memory.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xext xcb xcb-keysyms)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)
pkg_check_modules(LIBVLC REQUIRED IMPORTED_TARGET GLOBAL libvlc)

# libyuv (no pkg-config file in Debian): the screen's 32-bit pictures to the encoder's 4:2:0.
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(tavix_yuv INTERFACE)
target_include_directories(tavix_yuv SYSTEM INTERFACE ${YUV_INCLUDE_DIR})
target_link_libraries(tavix_yuv INTERFACE ${YUV_LIBRARY})

# The outside muxer the console runs for a chapter's mobile copy and ReelCutter's cutter, found
# on PATH at run time (or in the program folder, where an installation brings its own).
find_program(TAVIX_FFMPEG_PROGRAM ffmpeg REQUIRED)

# The office's UNO: URE link libraries from the SDK, base headers from libreoffice-dev-common, and
# the headers of the office's interfaces, made by cppumaker from the office's own type libraries
# (Debian ships no generated headers; all of them take a few seconds, once).
set(TAVIX_OFFICE_PROGRAM_DIR /usr/lib/libreoffice/program CACHE PATH "The office's program folder")
set(TAVIX_OFFICE_SDK_DIR /usr/lib/libreoffice/sdk CACHE PATH "The office's SDK folder")
find_program(TAVIX_CPPUMAKER cppumaker HINTS ${TAVIX_OFFICE_SDK_DIR}/bin NO_DEFAULT_PATH REQUIRED)
set(TAVIX_UNO_HEADERS ${CMAKE_BINARY_DIR}/uno-headers)
execute_process(
  COMMAND ${TAVIX_CPPUMAKER} -Gc -O${TAVIX_UNO_HEADERS}
          ${TAVIX_OFFICE_PROGRAM_DIR}/types.rdb ${TAVIX_OFFICE_PROGRAM_DIR}/types/offapi.rdb
  RESULT_VARIABLE uno_result)
if(NOT uno_result EQUAL 0)
  message(FATAL_ERROR "cppumaker could not make the office's interface headers")
endif()
add_library(tavix_uno INTERFACE)
target_include_directories(tavix_uno SYSTEM INTERFACE ${TAVIX_UNO_HEADERS} /usr/include/libreoffice)
target_compile_definitions(tavix_uno INTERFACE LINUX UNX CPPU_ENV=gcc3)
target_link_directories(tavix_uno INTERFACE ${TAVIX_OFFICE_SDK_DIR}/lib)
target_link_libraries(tavix_uno INTERFACE
  uno_cppuhelpergcc3 uno_cppu uno_salhelpergcc3 uno_sal)
# The URE libraries live in the office's program folder, which the loader does not search.
target_link_options(tavix_uno INTERFACE "LINKER:-rpath,${TAVIX_OFFICE_PROGRAM_DIR}")
