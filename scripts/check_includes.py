#!/usr/bin/env python3
"""The include rules: folders are layers that read bottom to top.

usage: scripts/check_includes.py [FILE...]   (default: every tracked source)

Outside module/, a quoted include is a path from the repository root
("sim/engine/trace.h", "tests/support/fixture.h"), a module header by its path
below module/ ("core/records.h"), or the caller's C header "linkinit.h",
of the including folder or of a layer below it; within sim/, whose
folders are floors, of the including floor or of one below it. Inside module/, which
builds on its own with module/ as its root, a quoted include is a module
header of the including folder or of a layer below it, and an angle include is
one of the headers a freestanding compiler provides (the image builds
without the C++ library). Each finding prints as FILE:LINE: message;
the exit status is 1 when there is one.
"""
import os
import re
import subprocess
import sys

# Layers above the module, bottom to top. Folders of one rank are peers and
# include neither one another. The example caller is C firmware on the
# caller's header; the tests sit above the fuzz harness they exercise.
HOST_LAYERS = {
    "include": 0,
    "sim": 1,
    "examples": 1,
    "emu": 2,
    "qemu": 3,
    "tools": 4,
    "bench": 5,
    "fuzz": 5,
    "tests": 6,
}
# The simulator's floors, bottom to top: a header of sim/ is in one of them.
SIM_LAYERS = {
    "base": 0,
    "engine": 1,
    "models": 2,
    "input": 3,
    "names": 4,
    "run": 5,
    "report": 6,
}
# The module's own layers, bottom to top; the phases are peers.
MODULE_LAYERS = {
    "core": 0,
    "regs": 1,
    "platform": 2,
    "context": 3,
    "discovery": 4,
    "linkrate": 4,
    "linkcfg": 4,
    "fabric": 4,
    "entry": 5,
}
# What clang provides with -ffreestanding -nostdinc++.
FREESTANDING = {
    "float.h",
    "iso646.h",
    "limits.h",
    "stdalign.h",
    "stdarg.h",
    "stdbool.h",
    "stddef.h",
    "stdint.h",
    "stdnoreturn.h",
}
CALLER_HEADER = "linkinit.h"  # include/ is its root, as for any shipped header
SCANNED = ("module", "sim", "emu", "qemu", "tools", "tests", "bench", "fuzz")
SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp|inc)$|\.cpp\.in$")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]*)"|<([^>]*)>|(\S.*))')


def top(path):
    return path.split("/", 1)[0]


def sim_floor(path):
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else ""


def layer_below_module(path):
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else ""


class Checker:
    def __init__(self, root, tracked):
        self.root = root
        self.tracked = tracked
        self.findings = []

    def exists(self, path):
        return os.path.isfile(os.path.join(self.root, path))

    def report(self, path, line, message):
        self.findings.append(f"{path}:{line}: {message}")

    def suggest(self, name):
        base = "/" + name.lstrip("./")
        hits = sorted(f for f in self.tracked if f.endswith(base))
        hits = [f[len("module/") :] if f.startswith("module/") else f for f in hits]
        return f' (did you mean "{hits[0]}"?)' if len(hits) == 1 else ""

    def check_module(self, path, line, quoted, angle, other):
        own = layer_below_module(path)
        if other is not None:
            self.report(path, line, "a computed include; the module names its headers")
            return
        if angle is not None:
            if angle not in FREESTANDING:
                self.report(
                    path,
                    line,
                    f"<{angle}> is not a freestanding header; the module may use "
                    + ", ".join(f"<{h}>" for h in sorted(FREESTANDING)),
                )
            return
        if quoted.startswith(("/", ".")) or not self.exists("module/" + quoted):
            self.report(
                path,
                line,
                f'"{quoted}" is not a module header; the module includes nothing '
                "outside module/ and names its headers by their path below module/",
            )
            return
        self.check_rank(path, line, quoted, own, top(quoted), MODULE_LAYERS, "module/")

    def check_host(self, path, line, quoted, angle):
        if angle is not None:
            ours = (top(angle) in HOST_LAYERS and self.exists(angle)) or (
                top(angle) in MODULE_LAYERS and self.exists("module/" + angle)
            )
            if ours:
                self.report(path, line, f"<{angle}> is this repository's header: include it in quotes")
            return
        if quoted is None:
            return  # a computed include names a system header the build chose
        if quoted == CALLER_HEADER and self.exists("include/" + CALLER_HEADER):
            return
        folder = top(quoted)
        in_module = folder in MODULE_LAYERS and self.exists("module/" + quoted)
        in_root = "/" in quoted and self.exists(quoted)
        if folder == "module":
            self.report(path, line, f'"{quoted}": a module header is named by its path below module/')
        elif quoted.startswith(("/", ".")) or not (in_module or in_root):
            self.report(
                path,
                line,
                f'"{quoted}" is not a path from the repository root nor a module header'
                + self.suggest(quoted),
            )
        elif in_module and in_root:
            self.report(path, line, f'"{quoted}" names both module/{quoted} and {quoted}')
        elif in_root and folder == "sim" and top(path) == "sim":
            self.check_rank(path, line, quoted, sim_floor(path), sim_floor(quoted), SIM_LAYERS, "sim/")
        elif in_root:
            self.check_rank(path, line, quoted, top(path), folder, HOST_LAYERS, "")

    def check_rank(self, path, line, quoted, own, folder, layers, prefix):
        for unplaced in (own, folder):
            if not unplaced:
                self.report(path, line, f"{path} is in no floor of {prefix}: move it into one of them")
                return
            if unplaced not in layers:
                self.report(path, line, f"{prefix}{unplaced}/ is in no layer; give it its place in {sys.argv[0]}")
                return
        if folder != own and layers[folder] >= layers[own]:
            how = "beside" if layers[folder] == layers[own] else "above"
            self.report(
                path, line, f'"{quoted}" is a header of {prefix}{folder}/, a layer {how} {prefix}{own}/'
            )

    def check_file(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8") as f:
            for n, text in enumerate(f, 1):
                m = INCLUDE.match(text)
                if not m:
                    continue
                quoted, angle, other = m.groups()
                if top(path) == "module":
                    self.check_module(path, n, quoted, angle, other)
                else:
                    self.check_host(path, n, quoted, angle)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    listed = subprocess.run(
        ["git", "-C", root, "ls-files"], capture_output=True, text=True, check=True
    ).stdout.split()
    tracked = [f for f in listed if top(f) in SCANNED and SOURCE.search(f)]
    wanted = tracked
    if argv:
        given = [os.path.relpath(os.path.realpath(a), root) for a in argv]
        wanted = [f for f in given if top(f) in SCANNED and SOURCE.search(f)]
    checker = Checker(root, listed)
    for path in wanted:
        checker.check_file(path)
    for finding in checker.findings:
        print(finding, file=sys.stderr)
    return 1 if checker.findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
