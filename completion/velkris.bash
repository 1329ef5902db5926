# Bash completion for velkris: the options before <filedest>, the pixel
# layouts of --pixel, the palette layouts of --palette-layout, the levels of
# --compression, and file names for <filedest> and <file source1>.

_velkris() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options="--x= --y= --skip= --tiles --gap= --png --palette= --palette-offset= --palette-layout=
    --palette-entries= --key= --pixel= --in-pixels --rgb --compression= --flip --progress --quiet --sync --verbose --guess --show=
    --help --version --"
  # velkris's own names, then ffmpeg's.
  local pixels="gray8 gray16le gray16be gray10le gray10be gray12le gray12be gray1msb gray1lsb ink1msb
    ink1lsb gray2msb gray2lsb gray4msb gray4lsb rgb24 bgr24 rgba32 bgra32 rgbx32 bgrx32 xrgb32 xbgr32
    argb32 abgr32 rgb565le rgb565be bgr565le bgr565be rgb332 bgr233 xrgb1555le xrgb1555be argb1555le
    argb1555be xbgr1555le xbgr1555be abgr1555le abgr1555be xrgb4444le xrgb4444be argb4444le argb4444be
    xbgr4444le xbgr4444be abgr4444le abgr4444be rgbx4444le rgbx4444be rgba4444le rgba4444be bgrx4444le
    bgrx4444be bgra4444le bgra4444be yuyv uyvy yvyu rggb8 grbg8 gbrg8 bggr8 rggb16le grbg16le gbrg16le
    bggr16le rggb10le grbg10le gbrg10le bggr10le rggb12le grbg12le gbrg12le bggr12le
    gray rgba bgra rgb0 bgr0 0rgb 0bgr argb abgr rgb555le rgb555be bgr555le bgr555be rgb444le rgb444be
    bgr444le bgr444be rgb8 bgr8 monob monow yuyv422 uyvy422 yvyu422 bayer_rggb8 bayer_grbg8 bayer_gbrg8
    bayer_bggr8 bayer_rggb16le bayer_grbg16le bayer_gbrg16le bayer_bggr16le"
  COMPREPLY=()

  # Bash splits "--pixel=rg" at the "=" unless COMP_WORDBREAKS leaves it out:
  # the option whose value is being typed, and that value so far.
  local option="" value=$cur
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*} value=${cur#*=}
  elif [[ $cur == "=" && $prev == --* ]]; then
    option=$prev value=""
  elif [[ $prev == "=" ]] && ((COMP_CWORD >= 2)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $prev == --@(x|y|skip|palette|pixel|palette-offset|palette-layout|palette-entries|key|gap|compression|show) ]]; then
    option=$prev
  fi

  # Options stand only before <filedest>: is the cursor still among them?
  local i among_options=1
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --) among_options=0; ((i++)); break ;;
      --x | --y | --skip | --palette | --pixel | --palette-offset | --palette-layout | --palette-entries | \
        --key | --gap | --compression | --show)
        # "--pixel gray8", or "--pixel = gray8" as bash splits it.
        if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then ((i += 2)); else ((i += 1)); fi ;;
      = | --*) ;;
      *) among_options=0; break ;;
    esac
  done

  if ((among_options)) && [[ -n $option ]]; then
    local prefix=""
    [[ $cur == --*=* ]] && prefix="$option="
    case $option in
      --pixel) COMPREPLY=($(compgen -P "$prefix" -W "$pixels" -- "$value")) ;;
      --palette-layout) COMPREPLY=($(compgen -P "$prefix" -W "vga rgb bgr bgrx" -- "$value")) ;;
      --compression) COMPREPLY=($(compgen -P "$prefix" -W "0 1 2 3 4 5 6 7 8 9" -- "$value")) ;;
      --palette | --show)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -P "$prefix" -f -- "$value")) ;;
    esac
    # The other values are numbers (or a colour): nothing to offer.
    return 0
  fi
  if ((among_options)) && [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
  fi
  # <filedest> and <file source1>; the counts after them are numbers.
  if ((COMP_CWORD - i < 2)); then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
  return 0
}

complete -F _velkris velkris
