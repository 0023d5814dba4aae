#!/usr/bin/env bash
# The bash completion of linkinit against the built command: each case is the
# words typed so far and what completing the last one must offer.
#   completion_test.sh LINKINIT COMPLETION_SCRIPT EXAMPLES_DIR
set -u
linkinit=$1
# shellcheck source=/dev/null
source "$2"
examples=$3
failures=0

command_word=$linkinit
complete_words() {  # the words typed, the last being completed
  COMP_WORDS=("$command_word" "$@")
  COMP_CWORD=$#
  _linkinit
  printf '%s\n' "${COMPREPLY[@]}"
}

expect() {  # expect "WHAT IS OFFERED" words...
  local want=$1
  shift
  local got
  got=$(complete_words "$@" | sort | tr '\n' ' ')
  if [[ $got != "$want " ]]; then
    echo "FAIL: linkinit $*<TAB>: offered '$got', expected '$want '"
    failures=$((failures + 1))
  fi
}

expect "boot" bo
expect "decode diff dump-regs" d
expect "--version" --v
expect "--record --reg --route" boot --r
expect "--stop-at-fatal --stop-at-post" trace x.toml --stop
expect "emulated native" boot --route ""
expect "native" trace --route n
expect "" boot --max-calls 1
expect "dot svg text" topo --format ""
# Each option once, though --name's help goes on with a line about --format.
expect "--format --help --name --output" options s.toml -
expect "c toml" options s.toml --format ""
expect "$examples/two-sockets-one-hub.toml $examples/two-sockets-two-hubs.toml" boot "$examples/two-sockets"
expect "$examples/two-sockets-one-hub.toml $examples/two-sockets-two-hubs.toml" boot --record "$examples/two-sockets"
# A comma-separated list: the names after the last comma.
expect "read-flip read-ones" faults --kinds read-
expect "read-ones,write-lost" faults --kinds read-ones,w
expect "link-drop,power-loss" faults --kinds link-drop,p
# A subcommand's own subcommands, then their options and values.
expect "diff show" log ""
expect "show" log s
expect "--scenario" log show --s
expect "--boot" log diff --b
expect "emulated native" log diff --route ""
expect "--help" log --h

# The command as a user types it: from the build tree, or under ~.
for typed in build/bin/linkinit ./build/bin/linkinit linkinit; do
  complete -p "$typed" >/dev/null 2>&1 || {
    echo "FAIL: no completion registered for $typed"
    failures=$((failures + 1))
  }
done
HOME=$(dirname "$(dirname "$linkinit")")
# shellcheck disable=SC2088 # the word as typed, before any expansion
command_word="~/bin/linkinit"
expect "boot" bo

echo "$failures failures"
((failures == 0))
