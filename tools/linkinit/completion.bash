# Bash completion for linkinit: its subcommands (and a subcommand's own, as
# log's show and diff), their options, the values an option lists in its help
# ({native,emulated,...}, or a comma-separated list such as faults --kinds)
# and file names, all read from the command's own --help, so it follows the
# command it completes.
#   source tools/linkinit/completion.bash   (an install puts it in
#   share/bash-completion/completions/linkinit, where bash-completion finds it)
_linkinit() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local cmd=${COMP_WORDS[0]} sub="" i
  # The command as typed: ~/prefix/bin/linkinit is not expanded in the words.
  # shellcheck disable=SC2088 # the literal tilde of the word
  [[ $cmd == "~/"* ]] && cmd=$HOME/${cmd#"~/"}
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
  local help line re_values='\{([^}]*)\}' re_list='default all: ([a-z0-9,-]+)' re_number='^ +[^ ]+ (UINT|INT|FLOAT)'
  local re_text='^ +[^ ]+ TEXT' subs
  help=$("$cmd" "$sub" --help 2>/dev/null)
  # A subcommand with its own subcommands (log show, log diff): the first
  # word after it names one, and that one's help has the options.
  subs=$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' <<<"$help")
  if [[ -n $subs ]]; then
    local nested=""
    for ((i++; i < COMP_CWORD; i++)); do
      if [[ ${COMP_WORDS[i]} != -* ]]; then
        nested=${COMP_WORDS[i]}
        break
      fi
    done
    if [[ -z $nested ]]; then
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--help" -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -W "$subs" -- "$cur")
      fi
      return
    fi
    help=$("$cmd" "$sub" "$nested" --help 2>/dev/null)
  fi
  if [[ $prev == -* ]]; then
    line=$(grep -E "^ +(-[a-z],)?${prev}[ =]" <<<"$help" | head -n 1)
    [[ -z $line ]] && line=$(grep -E "^ +-[a-z],--[a-z-]+ " <<<"$help" | grep -E "^ +${prev}," | head -n 1)
    if [[ $line =~ $re_values ]]; then
      mapfile -t COMPREPLY < <(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur")
      return
    fi
    if [[ $line =~ $re_list ]]; then
      # Comma-separated: the names after the last comma, the ones before kept.
      local done_part="" word=$cur
      if [[ $cur == *,* ]]; then
        done_part=${cur%,*},
        word=${cur##*,}
      fi
      mapfile -t COMPREPLY < <(compgen -P "$done_part" -W "${BASH_REMATCH[1]//,/ }" -- "$word")
      compopt -o nospace 2>/dev/null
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
    # Options start their line two spaces in; a description's continuation
    # line that begins with an option's name (--name's "--format c: ...")
    # is further in.
    opts=$(grep -oE "^  (-[a-z],)?--[a-z-]+" <<<"$help" | sed 's/.*,//; s/^ *//')
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
# By name (on the PATH, or any path ending in /linkinit when no completion of
# that path exists) and by the build tree's own paths as a user types them.
complete -o filenames -F _linkinit linkinit build/bin/linkinit ./build/bin/linkinit
