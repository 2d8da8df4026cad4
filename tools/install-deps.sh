#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that building, testing and benchmarking Prismora needs.
# Idempotent: when everything is present it changes nothing and asks no package server.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # libraries
  libpng-dev libgtkmm-3.0-dev libsdl2-dev libsndfile1-dev zlib1g-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # the open firmware is assembled at build time
  pasmo
  # independent readers and drivers used by the tests
  imagemagick ffmpeg z80dasm xvfb xauth xdotool strace
)

# One question to the package database for all of them.
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing and sudo is not there to install them;" \
         "as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
