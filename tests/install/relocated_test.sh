#!/usr/bin/env bash
# The installed command run from an install moved away from its prefix, in
# another folder: it finds its images, caller images and scripts from its
# own place and names no path of the trees it was built from.
#   relocated_test.sh BUILD_DIR SOURCE_DIR [--sanitized]
# A sanitizer build (a test build, never installed) keeps the trees' paths
# in the sanitizers' own source locations, so --sanitized leaves out the
# check of the command's strings.
# shellcheck source=tests/install/stage.sh
source "$(dirname "$0")/stage.sh"
# The install must find its own files: overrides from the calling
# environment (an image coverage run sets one) would hide that.
unset LINKINIT_IMAGE LINKINIT_CALLER_IMAGE LINKINIT_QEMU LINKINIT_IMAGE_COVERAGE

# What a firmware team and a user of the command look for.
for f in bin/linkinit include/linkinit.h \
  lib/linkinit/i686/liblinkinit.a lib/linkinit/i686/liblinkinit-debug.a lib/linkinit/i686/pkgconfig/linkinit.pc \
  lib/linkinit/firmware/firmware.{bin,elf,map,syms,su-list} \
  lib/linkinit/firmware-debug/firmware-debug.{bin,elf,map,syms,su-list} \
  lib/linkinit/caller/caller.{bin,elf,map,syms} lib/linkinit/caller/caller-debug.{bin,elf,map,syms} \
  lib/cmake/linkinit/linkinitConfig.cmake lib/cmake/linkinit/linkinitConfigVersion.cmake \
  share/man/man1/linkinit.1.gz share/bash-completion/completions/linkinit \
  share/linkinit/stackdepth.py share/linkinit/examples/default-platform.toml \
  share/linkinit/examples/firmware/caller.c share/linkinit/examples/consumer/CMakeLists.txt \
  share/linkinit/examples/consumer/Makefile share/doc/linkinit/install.md share/doc/linkinit/integration.md; do
  [[ -f $prefix/$f ]] || fail "$f is not installed"
done
# The host's own library folders hold nothing of the i686 build.
if compgen -G "$prefix/lib/*.a" >/dev/null || compgen -G "$prefix/lib/*-linux-gnu/*" >/dev/null; then
  fail "an i686 library among the host's libraries: $(ls "$prefix"/lib)"
fi

linkinit=$prefix/bin/linkinit
if [[ ${3:-} != --sanitized ]]; then
  for tree in "$source_tree" "$build"; do
    strings "$linkinit" | grep -F "$tree" >/dev/null && fail "bin/linkinit holds the path $tree"
  done
fi

# The same boots as the build tree's command, from the installed images.
scenario=$prefix/share/linkinit/examples/register-file/two-sockets-two-hubs.toml
for run in "boot --route emulated" "trace --route emulated $scenario" "trace --route qemu $scenario"; do
  # shellcheck disable=SC2086
  got=$("$linkinit" $run 2>&1) || {
    fail "linkinit $run: exit status $?: $got"
    continue
  }
  # shellcheck disable=SC2086
  [[ $got == "$("$build/bin/linkinit" $run 2>&1)" ]] || fail "linkinit $run: the installed command's output differs from the build's"
done
image=$("$linkinit" image 2>&1) || fail "linkinit image: exit status $?: $image"
grep -qxE "image +$prefix/lib/linkinit/firmware/firmware.bin" <<<"$image" || fail "linkinit image: not the installed image: $image"
grep -qxE "platform +$prefix/share/linkinit/examples/default-platform.toml" <<<"$image" ||
  fail "linkinit image: not the installed default platform: $image"
grep -qE "^stack, static +[0-9]+ bytes of" <<<"$image" || fail "linkinit image: no static stack figure: $image"
"$linkinit" --version | grep -qx "image   $prefix/lib/linkinit/firmware/firmware.bin" ||
  fail "linkinit --version names another image: $("$linkinit" --version)"

# The overrides still win over the installed files.
if LINKINIT_IMAGE=$tmp/none.bin "$linkinit" boot --route emulated >/dev/null 2>"$tmp/err"; then
  fail "LINKINIT_IMAGE naming a missing file: the boot succeeded"
fi
grep -qF "$tmp/none.bin" "$tmp/err" || fail "LINKINIT_IMAGE naming a missing file: the message does not name it: $(cat "$tmp/err")"

echo "$failures failures"
((failures == 0))
