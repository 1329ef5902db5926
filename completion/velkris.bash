# Bash completion for velkris: the options before <filedest>, the pixel
# layouts of --pixel, and file names for <filedest> and <file source1>.

_velkris() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options="--x= --y= --skip= --tiles --png --palette= --pixel= --rgb --flip --progress
    --quiet --sync --verbose --guess --show= --help --version --"
  local pixels="gray8 gray16le gray16be rgb24 bgr24 rgba32 bgra32 rgbx32 bgrx32 rgb565le"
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
  elif [[ $prev == --@(x|y|skip|palette|pixel|show) ]]; then
    option=$prev
  fi

  # Options stand only before <filedest>: is the cursor still among them?
  local i among_options=1
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --) among_options=0; ((i++)); break ;;
      --x | --y | --skip | --palette | --pixel | --show)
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
      --palette | --show)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -P "$prefix" -f -- "$value")) ;;
    esac
    # --x, --y and --skip take a number: nothing to offer.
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
