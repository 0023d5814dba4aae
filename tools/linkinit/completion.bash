# Bash completion for linkinit: its subcommands, their options, the values
# an option lists in its help ({native,emulated,...}) and file names, all
# read from the command's own --help, so it follows the command it completes.
#   source tools/linkinit/completion.bash   (or copy it to
#   /usr/share/bash-completion/completions/linkinit)
_linkinit() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local cmd=${COMP_WORDS[0]} sub="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      sub=${COMP_WORDS[i]}
      break
    fi
  done
  COMPREPLY=()
  if [[ -z $sub ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
    else
      local subs
      subs=$("$cmd" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p')
      mapfile -t COMPREPLY < <(compgen -W "$subs" -- "$cur")
    fi
    return
  fi
  local help line re_values='\{([^}]*)\}' re_number='^ +[^ ]+ (UINT|INT|FLOAT)' re_text='^ +[^ ]+ TEXT'
  help=$("$cmd" "$sub" --help 2>/dev/null)
  if [[ $prev == -* ]]; then
    line=$(grep -E "^ +(-[a-z],)?${prev}[ =]" <<<"$help" | head -n 1)
    [[ -z $line ]] && line=$(grep -E "^ +-[a-z],--[a-z-]+ " <<<"$help" | grep -E "^ +${prev}," | head -n 1)
    if [[ $line =~ $re_values ]]; then
      mapfile -t COMPREPLY < <(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur")
      return
    fi
    if [[ $line =~ $re_number ]]; then
      return  # a number
    fi
    if [[ $line =~ $re_text ]]; then
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  fi
  if [[ $cur == -* ]]; then
    local opts
    opts=$(grep -oE "^ +(-[a-z],)?--[a-z-]+" <<<"$help" | sed 's/.*,//; s/^ *//')
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _linkinit linkinit
