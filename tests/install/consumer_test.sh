#!/usr/bin/env bash
# The installed example consumer builds a caller image against the moved
# install, once with find_package(linkinit) and once with make and
# pkg-config: each is the shipped example caller byte for byte, and boots
# in QEMU behind the installed command through LINKINIT_CALLER_IMAGE.
#   consumer_test.sh BUILD_DIR SOURCE_DIR
# shellcheck source=tests/install/stage.sh
source "$(dirname "$0")/stage.sh"
consumer=$prefix/share/linkinit/examples/consumer
shipped=$prefix/lib/linkinit/caller/caller.bin

cmake -S "$consumer" -B cmake-build -DCMAKE_TOOLCHAIN_FILE="$consumer/i686-elf.cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" >cmake.log 2>&1 || fail "the consumer does not configure: $(cat cmake.log)"
cmake --build cmake-build >>cmake.log 2>&1 || fail "the consumer does not build: $(cat cmake.log)"
mkdir make-build
make -s -C make-build -f "$consumer/Makefile" PKG_CONFIG_LIBDIR="$prefix/lib/linkinit/i686/pkgconfig" >make.log 2>&1 ||
  fail "the consumer's Makefile does not build: $(cat make.log)"

scenario=$prefix/share/linkinit/examples/register-file/two-sockets-one-hub.toml
want=$("$prefix/bin/linkinit" trace --route qemu "$scenario" 2>&1) || fail "the shipped caller does not boot: $want"
for built in cmake-build make-build; do
  cmp -s "$built/caller.bin" "$shipped" || fail "$built/caller.bin is not the shipped example caller"
  [[ -s $built/caller.syms ]] || fail "$built/caller.syms is missing"
  got=$(LINKINIT_CALLER_IMAGE=$tmp/$built/caller.bin "$prefix/bin/linkinit" trace --route qemu "$scenario" 2>&1) ||
    fail "$built/caller.bin does not boot in QEMU: $got"
  [[ $got == "$want" ]] || fail "$built/caller.bin boots otherwise than the shipped caller"
done

# Without the package, each build says where to point it.
if cmake -S "$consumer" -B no-package -DCMAKE_TOOLCHAIN_FILE="$consumer/i686-elf.cmake" \
  -DCMAKE_PREFIX_PATH="$tmp/nowhere" -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_ROOT_PATH="$tmp/nowhere" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY >no-package.log 2>&1; then
  fail "the consumer configures without the package"
fi
grep -q "linkinitConfig.cmake" no-package.log || fail "no package: the message does not name it: $(cat no-package.log)"
mkdir no-pc
if make -s -C no-pc -f "$consumer/Makefile" PKG_CONFIG_LIBDIR="$tmp/nowhere" >no-pc.log 2>&1; then
  fail "the Makefile builds without linkinit.pc"
fi
grep -q "linkinit.pc not found" no-pc.log || fail "no linkinit.pc: the message does not say so: $(cat no-pc.log)"

echo "$failures failures"
((failures == 0))
