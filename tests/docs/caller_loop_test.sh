#!/usr/bin/env bash
# The caller's loop docs/integration.md shows, compiled for bare i686 as the
# example consumer compiles a caller, with the header `linkinit options`
# prints: it must build, and call nothing but the module and the routines
# the text leaves to the caller (no memcpy or memset a compiler slips in).
#   caller_loop_test.sh LINKINIT CC NM SOURCE_DIR
set -euo pipefail
linkinit=$1 cc=$2 nm=$3 src=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The first C block of the section, as the page shows it.
awk '/^## The caller.s loop/ { s = 1 } s && /^```c$/ { c = 1; next } c && /^```$/ { exit } c' \
  "$src/docs/integration.md" >"$tmp/loop.c.txt"
[[ -s $tmp/loop.c.txt ]] || {
  echo "FAIL: no C block under \"The caller's loop\" in docs/integration.md"
  exit 1
}
"$linkinit" options "$src/examples/register-file/two-sockets-two-hubs.toml" --format c -o "$tmp/board_options.h"

# Includes and file-scope definitions stay outside; the rest is the body of
# the caller's routine. MAX_CALLS and the three routines are the caller's.
{
  grep -E '^(#include|static const)' "$tmp/loop.c.txt"
  echo '#define MAX_CALLS 8'
  echo 'void boot_loop(void); void set_hub_rate_fields(uint8_t rate_index); void platform_reset(void);'
  echo 'void caller_loop(void) {'
  grep -vE '^(#include|static const)' "$tmp/loop.c.txt"
  echo '}'
} >"$tmp/loop.c"
"$cc" --target=i686-unknown-none-elf -march=i686 -std=c99 -Os -ffreestanding -fno-builtin -fno-pic -mno-sse \
  -mno-mmx -mno-80387 -msoft-float -Wall -Wextra -Wpedantic -Werror -I"$src/include" -I"$tmp" \
  -c "$tmp/loop.c" -o "$tmp/loop.o" || {
  echo "FAIL: the loop of docs/integration.md does not compile:"
  cat -n "$tmp/loop.c"
  exit 1
}
undefined=$("$nm" --undefined-only "$tmp/loop.o" | awk '{ print $2 }' | sort | tr '\n' ' ')
expected="boot_loop platform_reset run_link_init set_hub_rate_fields "
[[ $undefined == "$expected" ]] || {
  echo "FAIL: the loop calls '$undefined', expected '$expected'"
  exit 1
}
echo "the loop compiles and calls only '$expected'"
