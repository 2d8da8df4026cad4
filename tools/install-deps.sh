#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Prismora needs.
# Idempotent: when everything is present it changes nothing and asks no package server.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # libraries
  libpng-dev libgtkmm-3.0-dev libsdl2-dev libsndfile1-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # the open firmware is assembled at build time
  pasmo
  # independent readers and drivers used by the tests
  imagemagick ffmpeg z80dasm xvfb xauth xdotool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
