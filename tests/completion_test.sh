#!/usr/bin/env bash
# Runs the bash completion as bash would: COMP_WORDS and COMP_CWORD set for a
# command line, the function called, COMPREPLY checked.
#   completion_test.sh COMPLETION_FILE VELKRIS
set -u
completion=$(realpath "$1")
velkris=$(realpath "$2")
source "$completion"
failures=0

# Completes the words given, the last being the one under the cursor, and
# checks the sorted replies against the expected ones.
expect() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _velkris
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$expected" ]]; then
    echo "FAIL: [$*]: got [$got], expected [$expected]"
    failures=$((failures + 1))
  fi
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch screen.raw sprites.raw pal.bin

# Every option --help lists, no more, no fewer.
listed=$("$velkris" --help | sed -n 's/^  \(--[a-z]*\(=\)\?\).*/\1/p' | sort | tr '\n' ' ')
expect "${listed% }" velkris --
expect "--palette= --pixel= --png --progress" velkris --p
expect "--sync" velkris --quiet --sy
expect "--show= --skip= --sync" velkris --s

pixels="bgr24 bgra32 bgrx32 gray16be gray16le gray8 rgb24 rgb565le rgba32 rgbx32"
expect "$pixels" velkris --png --pixel ""
expect "gray16be gray16le gray8" velkris --png --pixel = gr
expect "$pixels" velkris --pixel =
expect "--pixel=rgb24 --pixel=rgb565le --pixel=rgba32 --pixel=rgbx32" velkris --pixel=rgb
expect "pal.bin" velkris --palette pa
expect "" velkris --x ""

# <filedest> and <file source1> are files, after options or none; the counts
# and anything after a first non-option word get no options.
expect "screen.raw sprites.raw" velkris s
expect "screen.raw sprites.raw" velkris --png --pixel = rgb24 --x=4 --skip 54 out.raw s
expect "screen.raw" velkris -- out.raw sc
expect "" velkris out.raw screen.raw ""
expect "" velkris out.raw --s
expect "pal.bin" velkris --tiles --y 3 pa

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: all cases passed"
