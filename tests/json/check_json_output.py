#!/usr/bin/env python3
"""Every linkinit command's --json output against docs/linkinit.schema.json.

Runs the built command on the examples, validates each document with
python3-jsonschema, and checks the facts a schema cannot: the image hash is the
hash of the image file, --version names the same build, and a failing command
under --json prints the error document with its exit status.

usage: check_json_output.py LINKINIT SOURCE_DIR
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

LINKINIT, SOURCE = sys.argv[1], sys.argv[2]
EX = os.path.join(SOURCE, "examples")
DUMPS = os.path.join(EX, "dumps", "two-socket-two-hub")
with open(os.path.join(SOURCE, "docs", "linkinit.schema.json")) as f:
    SCHEMA = json.load(f)
jsonschema.Draft7Validator.check_schema(SCHEMA)
VALIDATOR = jsonschema.Draft7Validator(SCHEMA)
failures = []


def run(args, stdin=None):
    p = subprocess.run([LINKINIT] + args, capture_output=True, text=True, input=stdin)
    return p.returncode, p.stdout, p.stderr


def check(args, status, command, stdin=None):
    """Runs one command, validates its document and returns it."""
    rc, out, err = run(args, stdin)
    where = "linkinit " + " ".join(args)
    if rc not in (status if isinstance(status, tuple) else (status,)):
        failures.append(f"{where}: exit status {rc}, expected {status}; stderr: {err.strip()}")
    try:
        doc = json.loads(out)
    except json.JSONDecodeError as e:
        failures.append(f"{where}: not one JSON document on standard output: {e}")
        return None
    for e in sorted(VALIDATOR.iter_errors(doc), key=lambda e: list(e.absolute_path)):
        path = "/".join(str(p) for p in e.absolute_path)
        failures.append(f"{where}: /{path}: {e.message[:300]}")
    if doc.get("command") != command:
        failures.append(f"{where}: command is {doc.get('command')!r}, expected {command!r}")
    return doc


def expect(cond, what):
    if not cond:
        failures.append(what)


def ex(name):
    return os.path.join(EX, name)


dumps = [os.path.join(DUMPS, n) for n in ("socket0.txt", "socket1.txt", "hub0.txt", "hub1.txt")]

boot = check(["boot", "--json"], 0, "boot")
if boot:
    expect([c["exit_code"]["value"] for c in boot["calls"]] == ["0xe8", "0xe9", "0xea"],
           "boot of the default platform: calls end at e8, e9, ea")
    image = boot["image"]
    if image and image["sha256"]:
        with open(image["path"], "rb") as f:
            expect(image["sha256"] == hashlib.sha256(f.read()).hexdigest(), "image.sha256 is the image file's")
    rc, out, _ = run(["--version"])
    expect(rc == 0 and out.startswith("linkinit " + boot["tool"]["version"]), "--version names the version")
    if image and image["sha256"]:
        expect(image["sha256"] in out, "--version prints the image's SHA-256")
    if boot["tool"]["git"]:
        expect(boot["tool"]["git"] in out, "--version prints git describe")

traced = check(["boot", "--json", "--trace", ex("fatal-socket-link-missing.toml")], 3, "boot")
if traced:
    expect(traced["fatal"] is not None and traced["end"] == "fatal-halt", "a fatal boot names its fatal pair")
    events = traced["calls"][-1]["trace"]
    expect(events and events[-1]["op"] == "spin", "a fatal call's trace ends in spin")
    expect([e["seq"] for e in events] == list(range(len(events))), "seq counts the events of a call from 0")

for name, status in (("two-sockets-two-hubs.toml", 0), ("boot-loop.toml", 4), ("strap-one-link.toml", 0)):
    check(["boot", "--json", "--trace", ex(name)], status, "boot")

stopped = check(["boot", "--json", "--stop-at-post", "aa", "--device", "*:14.*"], 0, "boot")
if stopped:
    expect(stopped["end"] == "stopped-at" and stopped["stopped_at"]["call"] == len(stopped["calls"]),
           "a stopped boot ends at the call of the stop")
    last = stopped["calls"][-1]["trace"][-1]
    expect(last["seq"] == stopped["stopped_at"]["seq"] and last["value"] == "0xaa", "its trace ends at the stop")
    expect(all(e["bdf"].split(":")[1].startswith("14.") for c in stopped["calls"] for e in c["trace"] if "bdf" in e),
           "--device keeps only that device's accesses")
check(["trace", "--json", "--only", "out", "--stop-at-fatal", ex("fatal-hub-link-missing.toml")], 0, "trace")

t = check(["trace", "--json", ex("two-sockets-two-hubs.toml")], 0, "trace")
if t:
    rc, text, _ = run(["trace", ex("two-sockets-two-hubs.toml")])
    expect([e["text"] for e in t["call"]["trace"]] == text.splitlines(),
           "trace --json carries the same events as the text trace, in order")
    ops = {e["op"] for e in t["call"]["trace"]}
    expect({"rd", "wr", "out", "rdmsr", "cpuid", "mrd", "ret"} <= ops, f"the trace has every kind of event: {ops}")

check(["replay", "--json", "--options", os.path.join(DUMPS, "options.toml")] + dumps, 0, "replay")
check(["topo", "--json"], 0, "topo")
check(["topo", "--json", "--boot", ex("two-sockets-one-hub.toml")], 0, "topo")
for args in (["a4001110"], ["--fatal", "e1020000"], ["ea"], ["--port", "e1"]):
    check(["decode", "--json"] + args, 0, "decode")
# 6 while a figure is over its budget: the document is the same.
img = check(["image", "--json"], (0, 6), "image")
if img:
    figures = [img[k] for k in ("code", "writable", "fpu_simd", "stack_static", "stack_measured",
                                "instructions_per_access", "serial_console") if img.get(k) is not None]
    expect(img["ok"] == all(f["ok"] for f in figures), "image: ok is every figure's verdict")

faults = check(["faults", "--json", "--sample", "3", ex("fatal-no-peer-report.toml")], 0, "faults")
if faults:
    expect(faults["injections"] == sum(sum(row.values()) for row in faults["counts"].values()),
           "faults: the counts add up to the injections")
# Several board files on both routes: one campaign each, their sum at the top.
many = check(["faults", "--json", "--sample", "2", "--route", "native,emulated", ex("boot-loop.toml"),
              ex("minimal-board.toml")], 0, "faults")
if many:
    expect([(c["scenario"], c["route"]) for c in many["campaigns"]] ==
           [(ex(f), r) for r in ("native", "emulated") for f in ("boot-loop.toml", "minimal-board.toml")],
           "faults: a campaign per board file and route, route by route")
    expect(many["injections"] == sum(c["injections"] for c in many["campaigns"]),
           "faults: the campaigns add up to the injections")

# The schema itself refuses what the documents must not be.
if boot:
    for mutate, what in ((lambda d: d["calls"][0].update(progress_register=0xa5e80000), "a register as a number"),
                         (lambda d: d["calls"][0]["post"][0].update(value="a0"), "a hex string without 0x"),
                         (lambda d: d.pop("schema_version"), "no schema_version"),
                         (lambda d: d["calls"][0]["result_flags"].pop("set"), "flags without their names")):
        wrong = json.loads(json.dumps(boot))
        mutate(wrong)
        expect(not VALIDATOR.is_valid(wrong), f"the schema refuses {what}")

# "-" reads the scenario from standard input: the same call as from the file.
with open(ex("two-sockets-two-hubs.toml")) as f:
    piped = check(["trace", "--json", "-"], 0, "trace", stdin=f.read())
if piped and t:
    expect(piped["call"] == t["call"] and piped["scenario"] == "-", "trace - reads the scenario from standard input")
with open(ex("boot-loop.toml")) as f:
    check(["diff", "--json", "-", ex("boot-loop.toml")], 0, "diff", stdin=f.read())
check(["diff", "--json", "-", "-"], 2, "diff", stdin="")

# A record and the diffs of records and scenarios.
with tempfile.TemporaryDirectory() as d:
    rec = os.path.join(d, "run.json")
    rc, _, err = run(["boot", "--record", rec, ex("two-sockets-two-hubs.toml")])
    expect(rc == 0, f"boot --record: {err}")
    with open(rec) as f:
        record = json.load(f)
    for e in sorted(VALIDATOR.iter_errors(record), key=lambda e: list(e.absolute_path)):
        failures.append(f"the record: /{'/'.join(str(p) for p in e.absolute_path)}: {e.message[:300]}")
    same = check(["diff", "--json", rec, ex("two-sockets-two-hubs.toml")], 0, "diff")
    expect(same is None or same["same"], "a record and its scenario boot the same")
    differ = check(["diff", "--json", ex("two-sockets-two-hubs.toml"), ex("two-sockets-one-hub.toml")], 1, "diff")
    expect(differ is None or (not differ["same"] and differ["final_config"]), "two platforms differ")

# Failures under --json: the error document, the exit status, nothing else on standard output.
with tempfile.TemporaryDirectory() as d:
    bad = os.path.join(d, "bad.toml")
    with open(bad, "w") as f:
        f.write("[host]\nno_such_field = 1\n")
    for args, status, command in ((["trace", "--json", bad], 2, "trace"),
                                  (["boot", "--json", "--max-calls", "0"], 2, "boot"),
                                  (["decode", "--json", "zz"], 2, "decode"),
                                  (["topo", "--json", os.path.join(d, "missing.toml")], 2, "topo"),
                                  (["replay", "--json", bad], 2, "replay"),
                                  (["diff", "--json", bad, bad], 2, "diff")):
        doc = check(args, status, command)
        if doc:
            expect("error" in doc and doc["error"]["exit_status"] == status,
                   f"linkinit {' '.join(args)}: the error document with exit status {status}")
    # Two documents for standard output: refused, naming both options, before anything runs.
    for args, command, names in ((["trace", "--json", "--host-out", "-", ex("minimal-board.toml")], "trace",
                                  ("--json", "--host-out -")),
                                 (["replay", "--json", "--host-out", "-", os.path.join(DUMPS, "socket0.txt")], "replay",
                                  ("--json", "--host-out -")),
                                 (["boot", "--json", "--record", "-"], "boot", ("--json", "--record -")),
                                 # Standard output by another name is standard output.
                                 (["trace", "--json", "--host-out", "/dev/stdout", ex("minimal-board.toml")], "trace",
                                  ("--json", "--host-out /dev/stdout")),
                                 (["boot", "--json", "--record", "/proc/self/fd/1"], "boot",
                                  ("--json", "--record /proc/self/fd/1"))):
        doc = check(args, 2, command)
        if doc:
            message = doc.get("error", {}).get("message", "")
            expect(all(n in message for n in names), f"linkinit {' '.join(args)}: names {names}: {message!r}")

# What the command warns about is in the document as well as on standard error.
doc = check(["replay", "--json", os.path.join(DUMPS, "socket0.txt"), os.path.join(DUMPS, "socket1.txt")], 3, "replay")
expect(doc is not None and any("I/O hub 0 at 00:14.0+002, which no dump contains" in w for w in doc["warnings"]),
       f"replay --json without the hubs' dumps: the warnings: {doc and doc.get('warnings')}")
doc = check(["trace", "--json", ex("two-sockets-two-hubs.toml")], 0, "trace")
expect(doc is not None and doc["warnings"] == [], "trace --json of a consistent board: no warnings")
# A board whose [cpu] makes the other socket local: boot and topo carry the warning too.
with tempfile.TemporaryDirectory() as d:
    with open(ex("two-sockets-one-hub.toml")) as f:
        text = f.read()
    other = os.path.join(d, "other-socket.toml")
    with open(other, "w") as f:
        f.write(text.replace("[platform]\n", "[cpu]\napic_base_msr = 0xFEE00900\napic_id = 0x02000000\n\n[platform]\n", 1))
    for args, command in ((["trace", "--json", other], "trace"), (["boot", "--json", other], "boot"),
                          (["topo", "--json", other], "topo")):
        doc = check(args, (0, 1, 3, 4), command)
        expect(doc is not None and any("cpu.apic_id" in w and "platform.local_socket is 0" in w
                                       for w in doc.get("warnings", [])),
               f"linkinit {' '.join(args)}: the apic_id warning in the document: {doc and doc.get('warnings')}")
for args, command in ((["boot", "--json", ex("two-sockets-two-hubs.toml")], "boot"),
                      (["topo", "--json", ex("two-sockets-two-hubs.toml")], "topo")):
    doc = check(args, 0, command)
    expect(doc is not None and doc.get("warnings") == [], f"linkinit {' '.join(args)}: no warnings")

for f in failures:
    print("FAIL", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
