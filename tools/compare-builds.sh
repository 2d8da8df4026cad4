#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the same headless scenarios with this tree's prismora and with a baseline revision's,
# and compares what they write byte for byte: the sound (--wav), the picture (--screenshot,
# PNG), the video (/v, AVI with the zmbv encoder, which is deterministic), the machine state
# (--save-state), the printed text screen and the messages, and the disk image a scenario
# writes to. For a redesign that must keep every behaviour.
#
#   tools/compare-builds.sh [BASELINE_REV]     default: git merge-base HEAD main
#
# The scenarios: a BASIC tape, a machine-code game (the demo CMD program), a machine-code
# tape, a WAV tape, a disk being written and typing, each in the line-based and the
# cycle-based video engine. They run on the machine's own ROMs when the firmware folder
# (PRISMORA_FIRMWARE_DIR, default ../shared/firmware beside the tree) holds them, and on the
# open firmware always. The fixtures are made in a temporary folder by the baseline program
# itself (CSAVE into a CAS file and a WAV recording, a new disk image, a tape written by a
# typed program) or written here byte by byte (small tapes of a known layout).
#
# Builds: this tree's in BUILD_DIR (default build/; configured as Release when new) and the
# baseline's in BASELINE_DIR (default build-baseline/: a git worktree src/ checked out at the
# revision and its build folder build/, kept for the next comparison). Only the program and
# the example are built. JOBS (default 5) parallel jobs. NO_BUILD=1 takes both programs as
# they are (BUILD_DIR=build-baseline/build compares the baseline with itself: a check that
# the runs repeat exactly). KEEP=1 keeps the run folder.
#
# Prints each output that differs and exits 1 then; 0 when all are the same; 2 when a build
# or a fixture could not be made.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev="${1:-$(git -C "$root" merge-base HEAD main)}"
build="${BUILD_DIR:-$root/build}"
baseline="${BASELINE_DIR:-$root/build-baseline}"
jobs="${JOBS:-5}"
firmware_dir="${PRISMORA_FIRMWARE_DIR:-$root/../shared/firmware}"

fail() { echo "compare-builds: $*" >&2; exit 2; }

rev_id="$(git -C "$root" rev-parse --verify "$rev^{commit}")" || fail "no revision $rev"

build_program() { # SOURCE BUILD
  if [ ! -f "$2/build.ninja" ]; then
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || fail "cannot configure $2"
  fi
  cmake --build "$2" -j "$jobs" --target prismora examples >/dev/null || fail "cannot build $2"
}

echo "compare-builds: baseline $(git -C "$root" log -1 --format='%h %s' "$rev_id" | cut -c1-72)"
if [ "${NO_BUILD:-0}" = 1 ]; then
  :
elif [ -e "$baseline/src/.git" ]; then
  git -C "$baseline/src" checkout -q --detach "$rev_id" || fail "cannot check out $rev_id"
else
  mkdir -p "$baseline"
  git -C "$root" worktree add -q --detach "$baseline/src" "$rev_id" || fail "cannot make a worktree"
fi
if [ "${NO_BUILD:-0}" != 1 ]; then
  echo "compare-builds: building the baseline in $baseline/build"
  build_program "$baseline/src" "$baseline/build"
  echo "compare-builds: building this tree in $build"
  build_program "$root" "$build"
fi
base_bin="$baseline/build/prismora"
cur_bin="$build/prismora"

work="$(mktemp -d "${TMPDIR:-/tmp}/prismora-compare.XXXXXX")"
if [ "${KEEP:-0}" = 1 ]; then
  echo "compare-builds: keeping $work"
else
  trap 'rm -rf "$work"' EXIT
fi
fixtures="$work/fixtures"
mkdir -p "$fixtures" "$work/no-firmware" "$work/base" "$work/cur"

# prismora BINARY FIRMWARE_DIR ARGS...: a headless run in the current folder, with nothing of
# the user's: a preferences file of $PREFS alone, XDG folders inside the folder, no
# $PRISMORA_FIRMWARE.
PREFS=""
prismora() {
  local bin="$1" fw="$2"
  shift 2
  mkdir -p home data sys
  printf '%s' "$PREFS" >prefs.ini
  env -u PRISMORA_FIRMWARE HOME="$PWD/home" XDG_CONFIG_HOME="$PWD/home" \
    XDG_DATA_HOME="$PWD/data" XDG_DATA_DIRS="$PWD/sys" \
    "$bin" --headless --config prefs.ini --firmware "$fw" "$@"
}

# Bytes from hex pairs on standard output.
bytes() { for b in "$@"; do printf "\\x$b"; done; }
hex() { printf '%02X' "$(($1 & 255))"; }

# A machine-code tape (the SYSTEM layout) of the hex bytes CODE loaded and started at 7000h,
# named NAME: leader, sync, 55h, the name in six characters, one block, the entry.
system_cas() { # NAME CODE... (at most 255 bytes)
  local name="$1"
  shift
  local sum=$((0x70)) b
  for b in "$@"; do sum=$((sum + 0x$b)); done
  for _ in $(seq 256); do printf '\xaa'; done
  bytes 66 55
  printf '%-6.6s' "$name"
  bytes 3C "$(hex $#)" 00 70 "$@" "$(hex $sum)" 78 00 70
}

# The hex bytes of a program at 7000h that writes TEXT at row 10 of the screen and stays.
message_program() {
  local out=(21 0F 70 11 90 45 7E B7 28 FE 12 23 13 18 F7) i
  for ((i = 0; i < ${#1}; i++)); do out+=("$(printf '%02X' "'${1:i:1}")"); done
  echo "${out[@]}" 00
}

# A BASIC tape of 10 PRINT "TEXT" as CSAVE writes it, named by one letter.
basic_cas() { # LETTER TEXT
  local line=(0A 00 B2 20 22) i
  for ((i = 0; i < ${#2}; i++)); do line+=("$(printf '%02X' "'${2:i:1}")"); done
  line+=(22 00)
  local next=$((0x5801 + 2 + ${#line[@]}))
  for _ in $(seq 255); do printf '\xaa'; done
  bytes 66 "$(printf '%02X' "'$1")" "$(hex $next)" "$(hex $((next >> 8)))" "${line[@]}" 00 00
}

# Typed into the open firmware's monitor: the hex bytes put from ADDRESS on, eight a line.
monitor_lines() { # ADDRESS BYTES...
  local at=$(($1)) line=""
  shift
  local n=0 b
  for b in "$@"; do
    [ $n = 0 ] && line+="M $(printf '%04X' $at)"
    line+=" $b"
    n=$((n + 1))
    at=$((at + 1))
    if [ $n = 8 ]; then line+='\r'; n=0; fi
  done
  [ $n = 0 ] || line+='\r'
  printf '%s' "$line"
}

# --- fixtures ------------------------------------------------------------------------------
cd "$fixtures"
cp "$baseline/build/examples/prismora_demo.cmd" game.cmd
# shellcheck disable=SC2046
system_cas TAPE $(message_program "MACHINE CODE FROM TAPE") >mc.cas
basic_cas A "BASIC FROM TAPE" >basic-open.cas
prismora "$base_bin" "$work/no-firmware" --new-disk blank.dsk >/dev/null 2>&1 || fail "no new disk"

# A tape the open firmware writes through its own byte writer (021Fh) after the leader and
# sync (023Fh), recorded as the machine's cassette output: the bytes of mc.cas after them.
mc_body=($(od -An -v -tx1 -j 257 mc.cas | tr 'a-f' 'A-F'))
writer=(CD 3F 02 21 00 71 06 "$(hex ${#mc_body[@]})" 7E CD 1F 02 23 10 F9 C9)
open_tape_typing="$(monitor_lines 0x7100 "${mc_body[@]}")$(monitor_lines 0x7000 "${writer[@]}")G 7000\\r"
prismora "$base_bin" "$work/no-firmware" --frames 900 --tape-record open.wav \
  --type "$open_tape_typing" >/dev/null 2>&1 || fail "the open firmware's tape was not recorded"

basic_typing='\r10 FOR I=1 TO 3\r20 PRINT "LINE";I*7\r30 NEXT\r'
real=0
if [ -f "$firmware_dir/cgenie.rom" ]; then
  real=1
  firmware_dir="$(cd "$firmware_dir" && pwd)"
  prismora "$base_bin" "$firmware_dir" --frames 300 --cas-out basic.cas \
    --type "${basic_typing}CSAVE\"P\"\\r" >/dev/null 2>&1 || fail "CSAVE into a CAS file failed"
  prismora "$base_bin" "$firmware_dir" --frames 500 --tape-record basic.wav \
    --type "${basic_typing}CSAVE\"P\"\\r" >/dev/null 2>&1 || fail "CSAVE into a recording failed"
  [ -s basic.cas ] && [ -s basic.wav ] || fail "the ROM's CSAVE wrote no tape"
else
  echo "compare-builds: no cgenie.rom in $firmware_dir: the open firmware's scenarios only"
fi
rm -rf home data sys prefs.ini

# --- scenarios -----------------------------------------------------------------------------
# name|firmware (open; real: the BASIC ROM; disk: with the disk ROM)|fixtures copied in (a
# file, or FROM:TO)|arguments (eval'd)|frames
scenarios=(
  "open-basic-tape|open|basic-open.cas|basic-open.cas|300"
  "open-game|open|game.cmd|game.cmd|300"
  "open-mc-tape|open|mc.cas|mc.cas|600"
  "open-wav-tape|open|open.wav|open.wav|900"
  "open-disk-write|open|blank.dsk:disk.dsk|--save-disks /i disk.dsk --type 'M 7000 3E 01 32 E0 FF 3E 01\\rM 7007 32 EE FF 3E A8 32 EC FF\\rM 700F 21 00 00 06 00 3A EC FF\\rM 7017 E6 02 28 F9 7E 32 EF FF\\rM 701F 23 10 F2 C9\\rG 7000\\r'|400"
  "open-typing|open||--type 'HELP\\rD 0 3F\\rM 7000 C9\\rG 7000\\rHELLO\\r'|250"
)
if [ $real = 1 ]; then
  scenarios+=(
    "rom-basic-tape|real|basic.cas|basic.cas|300"
    "rom-game|real|game.cmd|game.cmd|300"
    "rom-mc-tape|real|mc.cas|mc.cas|600"
    "rom-wav-tape|real|basic.wav|--tape-in basic.wav --type '\\rCLOAD\\rRUN\\r'|700"
    "rom-disk-write|disk|blank.dsk:disk.dsk|--save-disks /i disk.dsk --type '\\r\\r\\r10 PRINT \"SAVED\"\\rSAVE\"PROG\"\\rPRINT 6*7\\r'|1200"
    "rom-typing|real||--type '${basic_typing}RUN\\rLIST\\r'|300"
  )
fi

# One run in the folder run/ (the same absolute paths for both programs), its outputs then
# moved to OUT.
run_scenario() { # BINARY OUT FIRMWARE FIXTURES ARGS FRAMES ENGINE
  local bin="$1" out="$2" fw="$3" files="$4" args="$5" frames="$6" engine="$7" f
  rm -rf "$work/run"
  mkdir -p "$work/run"
  cd "$work/run"
  for f in ${files//,/ }; do cp "$fixtures/${f%%:*}" "${f##*:}"; done
  local status=0
  eval "prismora \"\$bin\" \"\$fw\" $engine --frames $frames --wav sound.wav \
    --screenshot picture.png /v video.avi --avi-codec zmbv --save-state machine.state \
    --print-screen $args" >stdout.txt 2>stderr.txt || status=$?
  echo "$status" >status.txt
  # The messages name the program's own folder (where it looks for firmware too): one name
  # for both.
  sed -i "s|$(dirname "$bin")|<program folder>|g" stdout.txt stderr.txt
  rm -rf home/.cache
  cd "$work"
  mkdir -p "$(dirname "$out")"
  mv "$work/run" "$out"
}

differ=0
for s in "${scenarios[@]}"; do
  IFS='|' read -r name fw files args frames <<<"$s"
  PREFS=""
  case "$fw" in
  open) fw="$work/no-firmware" ;;
  real) fw="$firmware_dir" ;;
  disk)
    # the custom configuration: the first BASIC ROM with the disk ROM as expansion ROM 0
    fw="$firmware_dir"
    PREFS=$'[Prismora]\nActiveConfig=4\nCustomRomBASIC=0\nCustomRomExpansion=0\n'
    ;;
  esac
  for engine in "" --cycle-based; do
    label="$name${engine:+ (cycle-based)}"
    dir="$name${engine:+-cycles}"
    run_scenario "$base_bin" "$work/base/$dir" "$fw" "$files" "$args" "$frames" "$engine"
    run_scenario "$cur_bin" "$work/cur/$dir" "$fw" "$files" "$args" "$frames" "$engine"
    same=1
    while IFS= read -r f; do
      a="$work/base/$dir/$f" b="$work/cur/$dir/$f"
      if [ ! -e "$a" ] || [ ! -e "$b" ]; then
        echo "DIFFERS $label: $f only in $([ -e "$a" ] && echo baseline || echo this tree)"
        same=0
      elif ! cmp -s "$a" "$b"; then
        echo "DIFFERS $label: $f ($(cmp "$a" "$b" 2>&1 | head -1 | sed 's/.*differ: //'))"
        same=0
      fi
    done < <( (cd "$work/base/$dir" && find . -type f; cd "$work/cur/$dir" && find . -type f) |
      sed 's|^\./||' | sort -u)
    for f in sound.wav picture.png video.avi machine.state; do
      [ -s "$work/base/$dir/$f" ] || { echo "MISSING $label: the baseline wrote no $f"; same=0; }
    done
    if [ $same = 1 ]; then
      echo "same    $label (status $(cat "$work/base/$dir/status.txt"))"
    else
      differ=1
    fi
  done
done

if [ $differ = 1 ]; then
  echo "compare-builds: the outputs differ (KEEP=1 keeps them to look at)"
  exit 1
fi
echo "compare-builds: all outputs are byte for byte the same"
