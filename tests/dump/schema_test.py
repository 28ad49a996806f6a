#!/usr/bin/env python3
"""kvxdump's JSON held against its JSON Schema by two JSON Schema validators:
python-jsonschema and, where NODE and AJV_DIR are given, Ajv in strict mode.

The schema in the repository must be the one kvxdump_schema makes from the
program. Every dump made here must be valid in both: files of every version
with every section, each cut inside every record (the generator's record map
gives the offsets), with 1 and 1000 bytes after the last section, and with a
damaged count of variables; and every one must hold as many records in each
section as its counts say, which JSON Schema cannot say. And both must refuse
documents that are not the dump's: a member left out, a type changed, a key
of its own, sections gone or empty that the counts call for, a layout no
version has; those that only the counts can tell are refused by the counts'
check here.

    schema_test.py KVXDUMP KVXGEN KVXDUMP_SCHEMA SCHEMA_FILE SECTIONS_H [NODE AJV_DIR]

The versions run from 1.10 to the current one that SECTIONS_H (the format
library's format/sections.h) names, and one newer (the next tenth above it).
"""
import copy
import json
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

KVXDUMP, KVXGEN, MAKE_SCHEMA, SCHEMA_FILE, SECTIONS_H = sys.argv[1:6]
NODE, AJV_DIR = (sys.argv[6:8] + [None, None])[:2]
AJV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schema_ajv.js")
CURRENT = int(re.search(r"^inline constexpr int current_version_hundredths = (\d+)",
                        open(SECTIONS_H).read(), re.M).group(1))
VERSIONS = [f"{h // 100}.{h % 100:02d}" for h in [*range(110, CURRENT + 1), (CURRENT // 10 + 1) * 10]]
COUNTS = ["--vars", "3", "--levs", "4", "--groups", "2", "--zones", "2", "--zlabels", "2", "--dates", "2",
          "--dend", "1", "--text", "2", "--boxes", "5", "--lith", "2", "--lithboxes", "3", "--nlevs", "6,2,0"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


schema = json.load(open(SCHEMA_FILE, encoding="utf-8"))
made = json.loads(subprocess.run([MAKE_SCHEMA], check=True, stdout=subprocess.PIPE).stdout)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)


documents = []  # (what, document) of every dump, for Ajv


def dump(path):
    r = subprocess.run([KVXDUMP, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, json.loads(r.stdout.decode("utf-8"))


def against_counts(doc):
    """What the counts say of a document and JSON Schema cannot: the faults found."""
    faults = []
    ends = doc.get("ends")
    if ends is not None and ends["offset"] > ends["file_size"]:
        faults.append(f"ends at {ends['offset']}, past the file's {ends['file_size']} bytes")
    if doc.get("complete") is not True:
        return faults
    n = {k: max(v, 0) for k, v in doc["counts"].items()}
    want = {"levels": n["levs"], "variables": n["vars"], "groups": n["groups"], "free_text": n["text"],
            "lithology_boxes": n["lith"], "lithology_key": n["lithboxes"], "heading_lines": 4}
    for section, count in (("zones", "zones"), ("zone_labels", "zlabels"), ("dates", "dates")):
        if n[count] > 0:
            want[section] = n[count]
    if doc["counts"]["dend"] != 0:
        want["dendrogram_merges"] = max(n["levs"] - 1, 0)
        want["order"] = n["levs"]
    for section, count in want.items():
        if len(doc.get(section, [])) != count:
            faults.append(f"{section} has {len(doc.get(section, []))} items, not {count}")
    for i, v in enumerate(doc.get("variables", [])):
        if len(v["data"]) != max(v["nlevs"], 0):
            faults.append(f"variable {i + 1} has {len(v['data'])} entries, not nlevs {v['nlevs']}")
    return faults


def valid(doc, what):
    documents.append((what, doc))
    faults = against_counts(doc)
    check(not faults, f"{what}: {faults!r}")
    if validator.is_valid(doc):
        return
    check(False, f"{what}: {next(validator.iter_errors(doc)).message[:300]}")


def dumps_of(version):
    """Every dump of one version's files checked; the failures, the whole file's document, a cut one
    and every document back."""
    global failures
    failures = []
    documents.clear()
    cut_doc = None
    with tempfile.TemporaryDirectory() as tmp:
        path, cut_path, map_path = (os.path.join(tmp, n) for n in ("IN.KVX", "CUT.KVX", "MAP"))
        subprocess.run([KVXGEN, "--version", version, *COUNTS, "--seed", "3", "-o", path, "--map", map_path],
                       check=True)
        data = open(path, "rb").read()
        status, whole = dump(path)
        check(status == 0 and whole["complete"] is True, f"{version}: whole file")
        valid(whole, f"{version} whole")
        for line in open(map_path):
            offset, size = int(line.split()[0]), int(line.split()[1])
            if offset == 0:
                continue  # the header: refused, no document
            open(cut_path, "wb").write(data[:offset + size - 1])
            status, doc = dump(cut_path)
            check(status == 1 and doc["complete"] is False, f"{version} cut at {offset}")
            valid(doc, f"{version} cut inside the record at {offset}")
            cut_doc = doc
        for extra in (b"\0", b"\x55" * 1000):
            open(cut_path, "wb").write(data + extra)
            status, doc = dump(cut_path)
            check(status == 1 and doc["trailing_bytes"]["count"] == len(extra), f"{version} + {len(extra)} bytes")
            valid(doc, f"{version} with {len(extra)} bytes after its last section")
        damaged = bytearray(data)
        damaged[8:10] = b"\xff\xff"  # vars, the counts record's first field, right after the header
        open(cut_path, "wb").write(damaged)
        status, doc = dump(cut_path)
        check(status == 1, f"{version} vars -1: exit {status}")
        valid(doc, f"{version} with vars -1")
    return failures, whole, cut_doc, list(documents)


if __name__ == "__main__":
    with multiprocessing.Pool(4) as pool:
        results = pool.map(dumps_of, VERSIONS)
    failures = [f for found, *_ in results for f in found]
    whole, cut = results[-1][1], results[-1][2]
    documents = [d for *_, docs in results for d in docs]
    check(schema == made, f"{SCHEMA_FILE} is not what kvxdump_schema makes: run "
                          "kvxdump_schema | python3 -m json.tool --indent 2 > dump/kvxdump.schema.json")

    # The schema's records held to the generator's layout tables, which are
    # written apart from the field lists the schema is made from: each
    # current layout's fields in file order (arrays and the records inside
    # them by their name), a number by its type.
    scalar = {"i8": "#/$defs/i8", "u8": "#/$defs/u8", "i16": "#/$defs/i16", "f32": "#/$defs/float",
              "f64": "#/$defs/float"}
    fields = {}
    for line in subprocess.run([KVXGEN, "--layouts"], check=True, stdout=subprocess.PIPE, text=True).stdout.splitlines():
        words = line.split()
        if len(words) == 5:
            fields.setdefault(words[0], []).append((words[1], words[4]))
    records = [name for name in fields if name in schema["$defs"]]
    check(len(records) >= 20, f"the schema names few of the generator's layouts: {records}")
    for name in records:
        properties = schema["$defs"][name]["properties"]
        names = list(dict.fromkeys(re.split(r"[\[.]", f)[0] for f, _ in fields[name]))
        check(list(properties) == names, f"{name}: the schema's fields {list(properties)}, the generator's {names}")
        for f, kind in fields[name]:
            if f in properties and kind in scalar and (name, f) != ("DATA", "flag"):
                check(properties[f] == {"$ref": scalar[kind]}, f"{name}.{f}: {properties[f]} for a field of {kind}")

    # Documents that are not the dump's, each refused.
    def without(doc, *path):
        d = copy.deepcopy(doc)
        target = d
        for p in path[:-1]:
            target = target[p]
        del target[path[-1]]
        return d

    def changed(doc, value, *path):
        d = copy.deepcopy(doc)
        target = d
        for p in path[:-1]:
            target = target[p]
        target[path[-1]] = value
        return d

    not_dumps = {
        "no complete": without(whole, "complete"),
        "no counts": without(whole, "counts"),
        "a record without a field": without(whole, "y_axis", "style"),
        "a variable without its data": without(whole, "variables", 0, "data"),
        "a flag without a bit": without(whole, "variables", 0, "data", 0, "flag", "rare"),
        "a count as text": changed(whole, "3", "counts", "vars"),
        "a byte out of range": changed(whole, 256, "variables", 1, "sum"),
        "a value as an unknown word": changed(whole, "nan", "variables", 0, "data", 0, "x"),
        "a key of its own": changed(whole, 1, "variables", 0, "extra"),
        "complete with an end": changed(whole, {"section": "levels", "record": "level", "layout": "SAMPLES",
                                                "offset": 9, "file_size": 10, "message": "m"}, "ends"),
        "cut without an end": changed(whole, False, "complete"),
    }
    heading = whole["heading_lines"][0]
    not_dumps.update({
        "no zones": without(whole, "zones"),
        "no zone defaults": without(whole, "zone_defaults"),
        "no zone labels": without(whole, "zone_labels"),
        "no zone-label options": without(whole, "zone_label_options"),
        "no dates": without(whole, "dates"),
        "no date options": without(whole, "date_options"),
        "no dendrogram options": without(whole, "dendrogram_options"),
        "no layout of the zones": without(whole, "layouts", "zones"),
        "layouts empty": changed(whole, {}, "layouts"),
        "a layout no version has": changed(whole, "KVN999", "layouts", "counts"),
        "version 0": changed(whole, 0, "version"),
        "levels empty": changed(whole, [], "levels"),
        "variables empty": changed(whole, [], "variables"),
        "zones empty": changed(whole, [], "zones"),
        "no heading lines": changed(whole, [], "heading_lines"),
        "9 heading lines": changed(whole, [heading] * 9, "heading_lines"),
    })
    # Wrong only by the counts: JSON Schema cannot compare a length or an
    # offset with a number elsewhere in the document.
    beyond_schema = {
        "ends past the file's size": changed(cut, cut["ends"]["file_size"] + 1, "ends", "offset"),
        "a level too few": changed(whole, whole["levels"][1:], "levels"),
        "a zone too many": changed(whole, whole["zones"] + whole["zones"][:1], "zones"),
        "a data entry too few": changed(whole, whole["variables"][0]["data"][1:], "variables", 0, "data"),
    }
    for what, doc in not_dumps.items():
        check(not validator.is_valid(doc), f"the schema takes a document with {what}")
    for what, doc in beyond_schema.items():
        check(validator.is_valid(doc) and against_counts(doc), f"{what}: schema {validator.is_valid(doc)}, "
                                                               f"counts {against_counts(doc)!r}")

    if NODE:
        # Ajv in strict mode: the schema compiles, every dump valid, every
        # other document refused as python-jsonschema refuses it.
        want = {f"dump {what}": True for what, _ in documents}
        want.update({f"not {what}": False for what in not_dumps})
        want.update({f"beyond {what}": True for what in beyond_schema})
        with tempfile.TemporaryDirectory() as tmp:
            lines = os.path.join(tmp, "documents")
            with open(lines, "w", encoding="utf-8") as f:
                for label, doc in ([(f"dump {w}", d) for w, d in documents] +
                                   [(f"not {w}", d) for w, d in not_dumps.items()] +
                                   [(f"beyond {w}", d) for w, d in beyond_schema.items()]):
                    f.write(label + "\t" + json.dumps(doc) + "\n")
            r = subprocess.run([NODE, AJV, AJV_DIR, SCHEMA_FILE, lines], stdout=subprocess.PIPE, encoding="utf-8")
        got = {}
        for line in r.stdout.splitlines():
            label, verdict, *why = line.split("\t")
            got[label] = (verdict == "valid", why)
        check(r.returncode == 0, f"Ajv: {r.stdout[-1000:]}")
        for label, ok in want.items():
            check(label in got and got[label][0] == ok, f"Ajv, {label}: {got.get(label)!r}, not {ok}")

    for f in failures[:40]:
        print(f)
    print(f"{len(failures)} failures" if failures else "every dump valid, every other document refused")
    sys.exit(1 if failures else 0)
