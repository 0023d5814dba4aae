#!/usr/bin/env python3
"""Fails when the caller's C header and the module's records disagree.

Both headers go through the compiler's own parser (clang's JSON syntax tree),
and every record of the module must appear in the C header as Linkinit<Name>
with the same fields, in the same order, of the same types; a field, a record
or a packed attribute on one side only is an error. Offsets then follow from
the order and the types; both headers also pin them with static assertions.

usage: header_drift.py CLANG MODULE_DIR C_HEADER [STAMP]
"""
import json
import re
import subprocess
import sys

PREFIX = "Linkinit"


def syntax_tree(clang, args, path):
    cmd = [clang, "-fsyntax-only", "-Xclang", "-ast-dump=json"] + args + [path]
    run = subprocess.run(cmd, capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        raise SystemExit(f"{path}: does not compile")
    return json.loads(run.stdout)


def field_type(node):
    t = node["type"]
    return t.get("desugaredQualType", t["qualType"]) if "uint" not in t["qualType"] else t["qualType"]


def normal_type(text):
    text = text.replace("struct ", "").replace("linkinit::", "")
    return re.sub(r"\b%s(\w+)" % PREFIX, r"\1", text).replace(" ", "")


def fields(record):
    """(name, type) of each field; an anonymous union stands for its first
    member, the others being other names for the same bytes."""
    out = []
    inner = record.get("inner", [])
    unions = [n for n in inner if n["kind"] in ("CXXRecordDecl", "RecordDecl") and n.get("tagUsed") == "union"]
    for n in inner:
        if n["kind"] != "FieldDecl":
            continue
        if n.get("name"):
            out.append((n["name"], normal_type(field_type(n))))
            continue
        if "union" not in n["type"]["qualType"] or not unions:
            raise SystemExit(f"an unnamed field that is not a union in {record.get('name')}")
        first = next(f for f in unions.pop(0)["inner"] if f["kind"] == "FieldDecl" and f.get("name"))
        out.append((first["name"], normal_type(field_type(first))))
    return out


def records(tree, in_namespace):
    found = {}

    def visit(node, ns):
        kind = node.get("kind")
        if kind == "NamespaceDecl":
            ns = node.get("name")
        elif kind in ("CXXRecordDecl", "RecordDecl") and node.get("completeDefinition") and node.get("name"):
            name = node["name"]
            if in_namespace and ns == "linkinit":
                found[name] = node
            elif not in_namespace and name.startswith(PREFIX):
                found[name[len(PREFIX):]] = node
            return
        for child in node.get("inner", []):
            visit(child, ns)

    visit(tree, None)
    return found


def packed(record):
    return any(n["kind"] == "PackedAttr" for n in record.get("inner", []))


def main():
    clang, module_dir, header = sys.argv[1:4]
    module = records(syntax_tree(clang, ["-x", "c++", "-std=c++17", "-I" + module_dir],
                                 module_dir + "/core/records.h"), True)
    caller = records(syntax_tree(clang, ["-x", "c", "-std=c99"], header), False)
    errors = []
    for name in sorted(set(module) | set(caller)):
        if name not in caller:
            errors.append(f"{header}: no {PREFIX}{name} for the module's record {name}")
            continue
        if name not in module:
            errors.append(f"{header}: {PREFIX}{name} is not a record of the module")
            continue
        if packed(module[name]) != packed(caller[name]):
            errors.append(f"{header}: {PREFIX}{name} and {name} differ in being packed")
        a, b = fields(module[name]), fields(caller[name])
        for i in range(max(len(a), len(b))):
            fa = a[i] if i < len(a) else None
            fb = b[i] if i < len(b) else None
            if fa != fb:
                errors.append(f"{header}: {PREFIX}{name} field {i + 1}: the module has "
                              f"{fa[1] + ' ' + fa[0] if fa else 'nothing'}, the header "
                              f"{fb[1] + ' ' + fb[0] if fb else 'nothing'}")
                break
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    if len(sys.argv) > 4:
        open(sys.argv[4], "w").write("%d records agree\n" % len(module))
    return 0


if __name__ == "__main__":
    sys.exit(main())
