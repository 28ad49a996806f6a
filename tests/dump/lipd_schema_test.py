#!/usr/bin/env python3
"""The metadata's JSON Schema (dump/lipd-metadata.schema.json), with Debian's
python3-jsonschema, against what kvxdump --lipd --meta reads: a document
both take, and documents the schema refuses, each of which kvxdump refuses
too (as not a metadata document, or as an invalid export naming the item).

    lipd_schema_test.py KVXDUMP SCHEMA SAMPLE
"""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

KVXDUMP, SCHEMA, SAMPLE = sys.argv[1:4]
schema = json.load(open(SCHEMA))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

GOOD = {"dataset": "Tarnmere.TM2", "site": "Lake Tarnmere", "latitude": 54.25, "longitude": -2.5, "elevation": None,
        "archive": "lake sediment", "depth_unit": "cm", "kind": "percent",
        "variables": {"POAC": {"kind": "counts"}, "CYPE": {"kind": "concentration", "units": "grains/cm3"}}}
BAD = [  # (document, what kvxdump says of it)
    (dict(GOOD, lat=54), "unknown member \"lat\""),
    (dict(GOOD, latitude="54"), "\"latitude\" is not a number"),
    (dict(GOOD, latitude=95), "the latitude 95 is not from -90 to 90 degrees"),
    (dict(GOOD, longitude=-181), "the longitude -181 is not from -180 to 180 degrees"),
    (dict(GOOD, dataset="Lake Tarn"), "holds characters other than letters, digits"),
    (dict(GOOD, kind="ratio"), "\"ratio\" is not a kind of values"),
    (dict(GOOD, site=""), "the site's name is missing"),
    (dict(GOOD, variables={"POAC": {"unit": "x"}}), "the variable \"POAC\" has an unknown member \"unit\""),
    (dict(GOOD, variables={"POAC": {"kind": "ratio"}}), "\"ratio\" (for POAC) is not a kind of values"),
]

failures = []
with tempfile.TemporaryDirectory() as tmp:
    def kvxdump(doc):
        path = os.path.join(tmp, "meta.json")
        json.dump(doc, open(path, "w"))
        return subprocess.run([KVXDUMP, "--lipd", "--check", "--meta", path, SAMPLE], capture_output=True)

    errors = list(validator.iter_errors(GOOD))
    r = kvxdump(GOOD)
    if errors or r.returncode != 0:
        failures.append(f"a good document: {errors} {r.stdout!r} {r.stderr!r}")
    for doc, words in BAD:
        if validator.is_valid(doc):
            failures.append(f"the schema takes {doc}")
        r = kvxdump(doc)
        if r.returncode != 1 or words.encode() not in r.stdout + r.stderr:
            failures.append(f"kvxdump takes {doc}: {r.returncode} {r.stdout!r} {r.stderr!r}")

for f in failures:
    print(f)
print(f"{len(failures)} failures" if failures else "the schema and kvxdump agree")
sys.exit(1 if failures else 0)
