# SPDX-License-Identifier: GPL-3.0-or-later
# Third-party libraries, all from Debian's packages (tools/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Libraries the platform-free part may use (file formats only; no GUI, no audio device).
add_library(prismora_platform_free_deps INTERFACE)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
# GLib (not GTK): the key file that holds the preferences.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
# libsndfile: tape recordings kept as FLAC, Ogg Vorbis, MP3, AIFF and the like.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# zlib: the Z-RLE pulses of TZX tapes' CSW recordings.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(prismora_platform_free_deps INTERFACE PkgConfig::PNG PkgConfig::GLIB
  PkgConfig::SNDFILE PkgConfig::ZLIB Threads::Threads)

# Libraries of the front ends: GTK through gtkmm, SDL2 audio and joystick, FFmpeg.
add_library(prismora_frontend_deps INTERFACE)
pkg_check_modules(GTKMM REQUIRED IMPORTED_TARGET gtkmm-3.0)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
target_link_libraries(prismora_frontend_deps INTERFACE
  PkgConfig::GTKMM PkgConfig::SDL2 PkgConfig::FFMPEG)
