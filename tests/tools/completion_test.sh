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

complete_words() {  # the words typed, the last being completed
  COMP_WORDS=("$linkinit" "$@")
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
expect "$examples/two-sockets-one-hub.toml $examples/two-sockets-two-hubs.toml" boot "$examples/two-sockets"
expect "$examples/two-sockets-one-hub.toml $examples/two-sockets-two-hubs.toml" boot --record "$examples/two-sockets"

echo "$failures failures"
((failures == 0))
