#!/usr/bin/env python3
"""kvxdump's JSON held against its JSON Schema by a JSON Schema validator.

The schema in the repository must be the one kvxdump_schema makes from the
program. Every dump made here must be valid: files of every version with
every section, each cut inside every record (the generator's record map
gives the offsets), with 1 and 1000 bytes after the last section, and with a
damaged count of variables. And the schema must refuse documents that are
not the dump's: a member left out, a type changed, a key of its own.

    schema_test.py KVXDUMP KVXGEN KVXDUMP_SCHEMA SCHEMA_FILE SECTIONS_H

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


def dump(path):
    r = subprocess.run([KVXDUMP, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, json.loads(r.stdout.decode("utf-8"))


def valid(doc, what):
    if validator.is_valid(doc):
        return
    check(False, f"{what}: {next(validator.iter_errors(doc)).message[:300]}")


def dumps_of(version):
    """Every dump of one version's files checked; the failures and the whole file's document back."""
    global failures
    failures = []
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
    return failures, whole


if __name__ == "__main__":
    with multiprocessing.Pool(4) as pool:
        results = pool.map(dumps_of, VERSIONS)
    failures = [f for found, _ in results for f in found]
    whole = results[-1][1]
    check(schema == made, f"{SCHEMA_FILE} is not what kvxdump_schema makes: run "
                          "kvxdump_schema | python3 -m json.tool --indent 2 > dump/kvxdump.schema.json")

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
    for what, doc in not_dumps.items():
        check(not validator.is_valid(doc), f"the schema takes a document with {what}")

    for f in failures[:40]:
        print(f)
    print(f"{len(failures)} failures" if failures else "every dump valid, every other document refused")
    sys.exit(1 if failures else 0)
