# bash completion for wmark-job: the commands, each command's options, the
# formats of --format, files (descriptions for make, PNG pages and PDFs for
# stamp), and print queues for cups. Installed as
# share/bash-completion/completions/wmark-job.

_wmark_job_files() {
  # $1: an extension to prefer, or nothing for any file.
  if declare -F _filedir >/dev/null; then
    _filedir "$@"
  else
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

_wmark_job() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="make show render stamp png bmp explain sheet schema cups serve"

  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi

  local command=${COMP_WORDS[1]}
  case $prev in
  -o | --output | --dib)
    _wmark_job_files
    return
    ;;
  --format)
    COMPREPLY=($(compgen -W "png bmp dib" -- "$cur"))
    return
    ;;
  --pages)
    COMPREPLY=($(compgen -W "all first last" -- "$cur"))
    return
    ;;
  --opacity | --dpi | --columns | --cell | --max-megapixels | --port)
    return
    ;;
  esac

  if [[ $cur == -* ]]; then
    local options
    case $command in
    make | show | png | bmp | schema) options="-o --output" ;;
    render) options="-o --output --format" ;;
    stamp) options="-o --output --opacity --dpi --under --pages --max-megapixels" ;;
    explain) options="--json --dib" ;;
    sheet) options="-o --output --columns --cell --max-megapixels" ;;
    cups) [[ ${COMP_WORDS[2]} == disable ]] && options="--all" ;;
    serve) options="--port" ;;
    esac
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    return
  fi

  # The positions of the arguments, counted without the options and their
  # values.
  local i position=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
    -o | --output | --dib | --format | --opacity | --dpi | --pages | --columns | --cell | --max-megapixels | --port) ((i++)) ;;
    -*) ;;
    *) ((position++)) ;;
    esac
  done
  case $command in
  cups)
    # enable or disable, then a queue of the print server.
    if ((position == 0)); then
      COMPREPLY=($(compgen -W "enable disable" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(lpstat -e 2>/dev/null)" -- "$cur"))
    fi
    ;;
  make) _wmark_job_files json ;;
  stamp) if ((position == 0)); then _wmark_job_files '@(png|pdf)'; else _wmark_job_files; fi ;;
  schema | serve) ;;
  *) _wmark_job_files ;;
  esac
}

complete -F _wmark_job wmark-job
