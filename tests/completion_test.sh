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
listed=$("$velkris" --help | sed -n 's/^  \(--[a-z-]*\(=\)\?\).*/\1/p' | sort | tr '\n' ' ')
expect "${listed% }" velkris --
expect "--palette-entries= --palette-layout= --palette-offset= --palette= --pixel= --png --progress" velkris --p
expect "--sync" velkris --quiet --sy
expect "--show= --skip= --sync" velkris --s

# Every layout --help lists, velkris's own and ffmpeg's, no more, no fewer;
# each one velkris takes.
pixels=$("$velkris" --help | sed -n '/^  --pixel=NAME/,/^  --in-pixels/p' | sed -n 's/^                    //p' |
  tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
pixels=${pixels% }
expect "$pixels" velkris --png --pixel ""
expect "$pixels" velkris --pixel =
for pixel in $pixels; do
  out=$("$velkris" --png --pixel="$pixel" "$scratch/out.png" "$scratch/screen.raw" 0 0 0 2>/dev/null)
  [[ $out == *"invalid --pixel!"* ]] && { echo "FAIL: --pixel=$pixel is listed but refused"; failures=$((failures + 1)); }
done
[[ $(wc -w <<<"$pixels") -gt 100 ]] || { echo "FAIL: too few layouts listed: $pixels"; failures=$((failures + 1)); }
expect "gray gray10be gray10le gray12be gray12le gray16be gray16le gray1lsb gray1msb gray2lsb gray2msb gray4lsb gray4msb gray8 grbg10le grbg12le grbg16le grbg8" \
  velkris --png --pixel = gr
expect "--pixel=rgb0 --pixel=rgb24 --pixel=rgb332 --pixel=rgb444be --pixel=rgb444le --pixel=rgb555be --pixel=rgb555le --pixel=rgb565be --pixel=rgb565le --pixel=rgb8 --pixel=rgba --pixel=rgba32 --pixel=rgba4444be --pixel=rgba4444le --pixel=rgbx32 --pixel=rgbx4444be --pixel=rgbx4444le" velkris --pixel=rgb
expect "bgr bgrx" velkris --palette-layout b
expect "--palette-layout=vga" velkris --palette-layout=v
expect "pal.bin" velkris --palette-offset 768 --palette pa
expect "pal.bin" velkris --palette pa
expect "--compression=" velkris --png --co
expect "0 1 2 3 4 5 6 7 8 9" velkris --png --compression ""
expect "--compression=9" velkris --compression=9
expect "screen.raw sprites.raw" velkris --png --compression 1 out.png s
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
