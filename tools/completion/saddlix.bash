# Bash completion for the saddlix command: options, the fixed values of the
# options that have them, and file names (PDF files first) for the rest.
# Installed as share/bash-completion/completions/saddlix, where
# bash-completion loads it on first use; it needs nothing from that package,
# so it can also be sourced from ~/.bashrc.

_saddlix_options='-s --sheet --margin --gutter --creep --scale --binding --duplex
  --back-offset --back-scale --layout --up --stack --box --bleed --marks --range --signature --cover --sides
  --sheets --content --objects
  --recover --dummy --max-decode
  --threads --password --password-file --output-dir --force -p --pages --plan --plan=json --test-sheet --no-overwrite-input -q --quiet
  -h --help --version'

# The values of an option taking one: a word list, "file" for a file name,
# "dir" for a directory,
# "free" for a value that has no list (a length, a number, a range, a
# password), or "" when the word is no option taking a value.
_saddlix_values() {
  case $1 in
    -s | --sheet) echo 'auto a3 a4 a5 a6 b4 b5 letter legal tabloid half-letter' ;;
    --scale) echo 'fit shrink none' ;;
    --binding) echo 'left right' ;;
    --duplex) echo 'short long' ;;
    --cover) echo 'off on' ;;
    --sides) echo 'both front back' ;;
    --content) echo 'kept decoded' ;;
    --layout) echo 'saddle quarto octavo' ;;
    --stack) echo 'nest repeat' ;;
    --box) echo 'crop media trim bleed art' ;;
    --marks) echo 'none all crop fold collation slug crop,fold,collation,slug' ;;
    --up) echo '1 2 3 4 5 6 7 8' ;;
    --objects) echo 'auto packed plain' ;;
    --threads) echo 'auto 1 2 4 8' ;;
    --password-file) echo file ;;
    --output-dir) echo dir ;;
    --margin | --gutter | --creep | --back-offset | --back-scale | --bleed | --range | --signature | --sheets | --max-decode | --password) echo free ;;
  esac
}

# File names starting with $1: PDF files, then directories, then the rest,
# each group sorted, in that order (nosort keeps it on screen).
_saddlix_files() {
  local cur=$1 f
  local -a pdf=() dirs=() other=()
  local IFS=$'\n'
  for f in $(compgen -f -- "$cur" | LC_ALL=C sort); do
    if [[ -d $f ]]; then
      dirs+=("$f")
    elif [[ ${f,,} == *.pdf ]]; then
      pdf+=("$f")
    else
      other+=("$f")
    fi
  done
  COMPREPLY=("${pdf[@]}" "${dirs[@]}" "${other[@]}")
  compopt -o filenames -o nosort 2>/dev/null
  return 0
}

_saddlix() {
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]} prev=''
  ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}
  COMPREPLY=()

  # After "--" every word is a file.
  local i
  for ((i = 1; i < cword; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _saddlix_files "$cur"
      return 0
    fi
  done

  # "--opt=value": bash splits the line at '=' (COMP_WORDBREAKS), giving the
  # words "--opt", "=", "value"; without that split it is one word.
  local opt='' value
  if [[ $cur == = ]] && ((cword > 1)); then
    opt=$prev value=''
  elif [[ $prev == = ]] && ((cword > 2)); then
    opt=${COMP_WORDS[cword - 2]} value=$cur
  elif [[ $cur == --*=* ]]; then
    opt=${cur%%=*} value=${cur#*=}
  elif [[ $prev == -* ]] && [[ -n $(_saddlix_values "$prev") ]]; then
    opt=$prev value=$cur
  fi
  if [[ -n $opt ]]; then
    local values
    values=$(_saddlix_values "$opt")
    case $values in
      '') ;;
      free) return 0 ;;
      file)
        _saddlix_files "$value"
        [[ $cur == --*=* ]] && COMPREPLY=("${COMPREPLY[@]/#/$opt=}")
        return 0
        ;;
      dir)
        COMPREPLY=($(compgen -d -- "$value"))
        [[ $cur == --*=* ]] && COMPREPLY=("${COMPREPLY[@]/#/$opt=}")
        compopt -o filenames 2>/dev/null
        return 0
        ;;
      *)
        COMPREPLY=($(compgen -W "$values" -- "$value"))
        [[ $cur == --*=* ]] && COMPREPLY=("${COMPREPLY[@]/#/$opt=}")
        return 0
        ;;
    esac
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$_saddlix_options" -- "$cur"))
    return 0
  fi
  _saddlix_files "$cur"
}

complete -F _saddlix saddlix
