#!/usr/bin/env python3
"""The README's table of image figures against what `linkinit image --json` prints,
and its fault table of the default platform against `linkinit faults`.

usage: check_readme_figures.py LINKINIT README
"""
import json
import re
import subprocess
import sys

linkinit, readme = sys.argv[1], sys.argv[2]
doc = json.loads(subprocess.run([linkinit, "image", "--json"], capture_output=True, text=True).stdout)
with open(readme) as f:
    text = f.read()


def row(label):
    m = re.search(r"^\| " + re.escape(label) + r"[^|]*\| ([^|]+) \|", text, re.M)
    return m.group(1).strip() if m else None


def num(n):
    return f"{n:,}"


measured = next(c for c in doc["calls"] if c["number"] == doc["instructions_per_access"]["call"])
want = {
    "code and read-only data": f"{num(doc['code']['bytes'])} bytes",
    "writable data": num(doc["writable"]["bytes"]),
    "stack, static worst case": f"{num(doc['stack_static']['bytes'])} bytes",
    "stack, measured on a complete call": f"{num(doc['stack_measured']['bytes'])} bytes",
    "executed instructions per hardware access, complete call":
        f"{doc['instructions_per_access']['value']:.1f} ({num(measured['instructions'])} for "
        f"{num(measured['accesses'])} accesses)",
}
failures = 0
for label, value in want.items():
    got = row(label)
    if got != value:
        print(f"FAIL README: '{label}' says {got!r}; linkinit image prints {value!r}")
        failures += 1
# The fault table of the default platform, as `linkinit faults` prints it.
faults = subprocess.run([linkinit, "faults", "--repro-dir", "/nonexistent/none"], capture_output=True, text=True)
table = [l for l in faults.stdout.splitlines() if l.startswith(("fault ", "read-", "write-", "reset-", "power-", "link-",
                                                                 "total "))]
if not table or "\n".join(table) + "\n" not in text:
    print("FAIL README: the default platform's fault table is not the one linkinit faults prints:\n" + "\n".join(table))
    failures += 1
print(f"{failures} failures")
sys.exit(1 if failures else 0)
