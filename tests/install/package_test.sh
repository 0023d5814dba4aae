#!/usr/bin/env bash
# The Debian package CPack makes of the install: its fields and
# dependencies, lintian's verdict, and the command run from the package
# unpacked into a folder of its own.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v lintian >/dev/null || {
  echo "no lintian (Debian package lintian; scripts/setup installs it)"
  exit 77
}

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log"
  exit 1
}
debs=("$tmp"/out/linkinit_*_amd64.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "FAIL: cpack made no linkinit_VERSION_amd64.deb: $(ls "$tmp/out")"
  exit 1
fi
deb=${debs[0]}

# The fields a package archive and apt read.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == linkinit ]] || fail "Package: $(field Package)"
[[ $(field Section) == devel ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not a name and an address: $(field Maintainer)"
for dep in libunicorn2 libtomlplusplus3 libc6; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$(field Depends)" || fail "Depends lacks $dep: $(field Depends)"
done
for rec in qemu-system-x86 graphviz; do
  grep -qE "(^|, )$rec( |,|$)" <<<"$(field Recommends)" || fail "Recommends lacks $rec: $(field Recommends)"
done
for sug in gdb bash-completion; do
  grep -qE "(^|, )$sug( |,|$)" <<<"$(field Suggests)" || fail "Suggests lacks $sug: $(field Suggests)"
done

# Every shared library the command loads comes from a package Depends names.
dpkg-deb -x "$deb" "$tmp/root"
depends=$(field Depends)
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')  # each package named, versions left out
while read -r soname path; do
  [[ -n $path && -e $path ]] || {
    fail "the command's $soname is not found on this machine"
    continue
  }
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null) || {
    fail "no package owns $path ($soname)"
    continue
  }
  pkg=${owner%%:*}
  grep -qFx "$pkg" <<<"$depends_names" || fail "Depends lacks $pkg, which holds $soname: $depends"
done < <(ldd "$tmp/root/usr/bin/linkinit" | awk '$2 == "=>" { print $1, $3 }')

# lintian: no error and no warning (the overrides say why for the images).
lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || fail "lintian: $(grep -v '^running with root' "$tmp/lintian.log")"

# Unpacked anywhere, the command runs from there on its own files.
linkinit=$tmp/root/usr/bin/linkinit
cd "$tmp"
out=$("$linkinit" boot --route emulated 2>&1) || fail "boot --route emulated from the package: $out"
out=$("$linkinit" image 2>&1) || fail "image from the package: $out"
grep -qxE "image +$tmp/root/usr/lib/linkinit/firmware/firmware.bin" <<<"$out" || fail "image: not the package's image: $out"
out=$("$linkinit" trace --route qemu "$tmp/root/usr/share/linkinit/examples/register-file/minimal.toml" 2>&1) ||
  fail "trace --route qemu from the package: $out"

echo "$failures failures"
((failures == 0))
