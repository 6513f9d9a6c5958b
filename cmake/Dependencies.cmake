# Every outside library, found once so that each folder only links the targets.
find_package(glog REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(Qt6 REQUIRED COMPONENTS Test)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
  libavformat libavcodec libavutil libavdevice libavfilter libswresample libswscale)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET GLOBAL jsoncpp)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET GLOBAL pugixml)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xcb xcb-keysyms)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)
pkg_check_modules(LIBVLC REQUIRED IMPORTED_TARGET GLOBAL libvlc)

# The outside muxer the console runs for a chapter's mobile copy; linked into the program folder.
find_program(TAVIX_FFMPEG_PROGRAM ffmpeg REQUIRED)
