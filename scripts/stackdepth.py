#!/usr/bin/env python3
"""Worst-case stack depth of a firmware entry point.

usage: stackdepth.py [--objdump PATH] IMAGE.elf ENTRY FILE.su...

Prints "max stack N bytes: f -> g -> ..." (bytes below ENTRY's return
address), then one "ERROR ..." line per recursion, indirect call, dynamic
frame or stack adjustment it cannot follow on the paths from ENTRY, and
exits 1 when there is any.

The frames come from -fstack-usage (pushes and locals). On i386 the
arguments a caller pushes for a call are not in those figures, so each
function's code is also walked along its branches, following the stack
pointer, and a call counts at the depth where it is made. A function that
returns with "ret $N" removes N bytes of its caller's arguments; the walk
follows that too.
"""
import argparse
import bisect
import re
import subprocess
import sys

INSN = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*([^#]*)")
LABEL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
TARGET = re.compile(r"^0x([0-9a-f]+)(?: <[^>]*>)?\s*$")


class Function:
    def __init__(self, name, start):
        self.name, self.start, self.insns = name, start, []  # (addr, mnemonic, operands)


def disassemble(objdump, elf):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf],
                         check=True, capture_output=True, text=True).stdout
    funcs, cur = [], None
    for line in out.splitlines():
        if m := LABEL.match(line):
            cur = Function(m[2], int(m[1], 16))
            funcs.append(cur)
        elif cur and (m := INSN.match(line)):
            cur.insns.append((int(m[1], 16), m[2], m[3].strip()))
    return funcs


def imm(text):
    m = re.match(r"^\$(-?(?:0x[0-9a-f]+|\d+))$", text)
    return int(m[1], 0) if m else None


class Walker:
    def __init__(self, funcs, frames, issues):
        self.funcs = sorted(funcs, key=lambda f: f.start)
        self.starts = [f.start for f in self.funcs]
        self.by_name = {f.name: f for f in self.funcs}
        self.frames, self.issues = frames, issues
        self.memo, self.errors = {}, []

    def function_at(self, addr):
        i = bisect.bisect_right(self.starts, addr) - 1
        return self.funcs[i] if i >= 0 else None

    def depth(self, f, path):
        """(bytes below f's return address, deepest path, whether f can return,
        bytes of arguments f removes as it returns)."""
        if f.name in path:
            self.errors.append("recursion: " + " -> ".join(path[path.index(f.name):] + [f.name]))
            return 0, [], True, 0
        if f.name in self.memo:
            return self.memo[f.name]
        path = path + [f.name]
        self.errors.extend(f"{f.name}: {i}" for i in self.issues.get(f.name, []))
        best = (self.frames.get(f.name, 0), [f.name])
        returns = False
        pops = set()
        index = {a: i for i, (a, _, _) in enumerate(f.insns)}
        seen = {}
        work = [(0, 0, None)] if f.insns else []  # (insn index, sp depth, frame pointer depth)
        while work:
            i, sp, bp = work.pop()
            while i < len(f.insns):
                addr, op, args = f.insns[i]
                if addr in seen:
                    if seen[addr] != sp:
                        self.errors.append(f"{f.name}: stack depth {seen[addr]} or {sp} at {addr:#x}")
                    break
                seen[addr] = sp
                best = max(best, (sp, [f.name]))
                dst = args.rsplit(",", 1)[-1].strip() if args else ""
                src = args.rsplit(",", 1)[0].strip() if "," in args else ""
                nxt, stop = i + 1, False
                if op.startswith("push"):
                    sp += 4
                elif op.startswith("pop"):
                    sp -= 4
                elif op == "leave":
                    sp = (bp if bp is not None else sp) - 4
                elif op in ("retl", "ret"):
                    returns = stop = True
                    pops.add(imm(args) or 0)  # "ret $N" removes N bytes of arguments
                elif op == "ud2":
                    stop = True
                elif op == "calll" or op.startswith("j"):
                    if args.startswith("*"):
                        self.errors.append(f"{f.name}: indirect {op} at {addr:#x}")
                        stop = op != "calll"
                    elif m := TARGET.match(args):
                        t = int(m[1], 16)
                        g = self.function_at(t)
                        if op != "calll" and g is f:  # a branch inside the function
                            if t == addr:
                                stop = True  # jmp . : the end of this path
                            elif t in index:
                                if op == "jmp":
                                    nxt = index[t]
                                else:
                                    work.append((index[t], sp, bp))
                            else:
                                self.errors.append(f"{f.name}: branch into an instruction at {t:#x}")
                        elif g is None or g.start != t:
                            self.errors.append(f"{f.name}: {op} into the middle of {g.name if g else 'nothing'} at {addr:#x}")
                        else:
                            ret = 4 if op == "calll" else 0
                            gd, gp, g_returns, g_pops = self.depth(g, path)
                            best = max(best, (sp + ret + gd, [f.name] + gp))
                            sp -= g_pops if op == "calll" else 0
                            if op == "jmp":  # a tail call ends this path
                                returns |= g_returns
                                if g_returns:
                                    pops.add(g_pops)
                                stop = True
                            elif not g_returns:  # what follows a call that never returns is another path
                                stop = op == "calll"
                    else:
                        self.errors.append(f"{f.name}: cannot follow {op} {args} at {addr:#x}")
                        stop = True
                elif dst == "%esp":
                    n = imm(src)
                    if op == "subl" and n is not None:
                        sp += n
                    elif op == "addl" and n is not None:
                        sp -= n
                    elif op == "andl" and n is not None and n < 0:
                        sp += -n - 1  # realignment: at most this much deeper
                    elif op == "movl" and src == "%ebp" and bp is not None:
                        sp = bp
                    elif op == "leal" and (m := re.match(r"^(-?(?:0x[0-9a-f]+|\d+))?\(%ebp\)$", src)) and bp is not None:
                        sp = bp - int(m[1] or "0", 0)
                    else:
                        self.errors.append(f"{f.name}: cannot follow {op} {args} at {addr:#x}")
                        stop = True
                elif op == "movl" and args == "%esp, %ebp":
                    bp = sp
                if stop:
                    break
                i = nxt
            else:
                # Falls through into the next label (a label inside a function).
                k = self.starts.index(f.start) + 1
                if k < len(self.funcs):
                    gd, gp, g_returns, g_pops = self.depth(self.funcs[k], path)
                    best = max(best, (sp + gd, [f.name] + gp))
                    returns |= g_returns
                    if g_returns:
                        pops.add(g_pops)
        if len(pops) > 1:
            self.errors.append(f"{f.name}: returns removing {' or '.join(str(n) for n in sorted(pops))} bytes of arguments")
        self.memo[f.name] = best + (returns, max(pops, default=0))
        return self.memo[f.name]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", default="llvm-objdump")
    ap.add_argument("elf")
    ap.add_argument("entry")
    ap.add_argument("su", nargs="*")
    a = ap.parse_args()

    frames, issues = {}, {}
    for path in a.su:
        for line in open(path):
            loc, size, kind = line.rstrip("\n").split("\t")
            name = loc.rsplit(":", 1)[1]
            # Local functions of two files may share a name: keep the larger frame.
            frames[name] = max(frames.get(name, 0), int(size))
            if kind != "static":
                issues.setdefault(name, []).append(kind + " frame")

    w = Walker(disassemble(a.objdump, a.elf), frames, issues)
    entry = w.by_name.get(a.entry)
    if entry is None:
        print(f"ERROR {a.entry}: not a function of {a.elf}")
        return 1
    d, p, _, _ = w.depth(entry, [])
    print(f"max stack {d} bytes: {' -> '.join(p)}")
    for e in sorted(set(w.errors)):
        print("ERROR", e)
    return 1 if w.errors else 0


if __name__ == "__main__":
    sys.exit(main())
