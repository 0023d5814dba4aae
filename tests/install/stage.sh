# shellcheck shell=bash disable=SC2034 # the sourcing test uses what this sets
# Sourced by the install tests: BUILD's install staged with DESTDIR for the
# prefix /usr, then moved to another name, so that nothing can work by
# finding the place it was installed to. Sets tmp and prefix; fail() counts.
set -euo pipefail
build=$1
source_tree=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null
mv "$tmp/stage/usr" "$tmp/moved"
rmdir "$tmp/stage"
prefix=$tmp/moved
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
cd "$tmp"
