#!/usr/bin/env python3
"""The figures the docs state exactly, against what the tools print.

The image's table states budgets (the measured figures change with every
build and are printed by `linkinit image`): each budget must be the one
`linkinit image --json` applies, for the release image and for the serial
trace build. The default platform's fault table must be the one
`linkinit faults` prints.

usage: check_doc_figures.py LINKINIT DEBUG_IMAGE DOC...
  the image table and the serial trace budgets are looked for in every DOC,
  and the fault table too; each must stand in one of them.
"""
import json
import re
import subprocess
import sys

linkinit, debug_image, docs = sys.argv[1], sys.argv[2], sys.argv[3:]
texts = {}
for d in docs:
    with open(d) as f:
        texts[d] = f.read()
failures = 0


def fail(message):
    global failures
    print("FAIL " + message)
    failures += 1


def image(*args):
    run = subprocess.run([linkinit, "image", "--json", *args], capture_output=True, text=True)
    return json.loads(run.stdout)


def row(label):
    for name, text in texts.items():
        m = re.search(r"^\| " + re.escape(label) + r"[^|]*\| ([^|]+) \|", text, re.M)
        if m:
            return name, m.group(1).strip()
    return None, None


def num(n):
    return f"{n:,}"


release = image()
want = {
    "code and read-only data": f"{num(release['code']['budget'])} bytes, where the link stops too",
    "writable data": f"{num(release['writable']['budget'])} bytes",
    "stack, static worst case": f"{num(release['stack_static']['budget'])} bytes",
    "stack, measured on a complete call": f"{num(release['stack_measured']['budget'])} bytes",
    "executed instructions per hardware access, complete call": num(release["instructions_per_access"]["budget"]),
}
for label, value in want.items():
    where, got = row(label)
    if got != value:
        fail(f"{where or ' '.join(docs)}: '{label}' says {got!r}; linkinit image applies {value!r}")

debug = image("--image", debug_image)
sentence = (f"its link stops at {num(debug['code']['budget'])} bytes, and the tool holds it within "
            f"{num(debug['serial_console']['budget'])} bytes")
if not any(sentence in " ".join(t.split()) for t in texts.values()):
    fail(f"no doc says the serial trace build's budgets as linkinit image applies them: {sentence!r}")

# The fault table of the default platform, as `linkinit faults` prints it.
faults = subprocess.run([linkinit, "faults", "--repro-dir", "/nonexistent/none"], capture_output=True, text=True)
table = [l for l in faults.stdout.splitlines() if l.startswith(("fault ", "read-", "write-", "reset-", "power-", "link-",
                                                                 "total "))]
if not table or not any("\n".join(table) + "\n" in t for t in texts.values()):
    fail("the default platform's fault table is not the one linkinit faults prints:\n" + "\n".join(table))
print(f"{failures} failures")
sys.exit(1 if failures else 0)
