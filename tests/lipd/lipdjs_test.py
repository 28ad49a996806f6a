#!/usr/bin/env python3
"""The LiPD export read back by lipdjs under Node: generated files of the
versions whose layouts differ most, with every section, and the sample.

    lipdjs_test.py KVXDUMP KVXGEN SAMPLE NODE
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

KVXDUMP, KVXGEN, SAMPLE, NODE = sys.argv[1:5]
HERE = os.path.dirname(os.path.abspath(__file__))
if not os.path.isdir(os.path.join(HERE, "node_modules", "lipdjs")):
    print("lipdjs is not installed: (cd tests/lipd && npm ci)")
    sys.exit(1)

META = {"site": "Lake Tarnmere", "latitude": 54.25, "longitude": -2.5, "elevation": 112,
        "archive": "lake sediment", "depth_unit": "cm", "kind": "percent",
        "variables": {"V2": {"kind": "counts"}, "V3": {"kind": "concentration", "units": "grains/cm3"}}}

with tempfile.TemporaryDirectory() as tmp:
    files = []
    for version in ("1.10", "1.18", "1.22", subprocess.run([KVXGEN, "--current-version"], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()):
        kvx, lpd, meta = (os.path.join(tmp, f"{version}.{e}") for e in ("KVX", "lpd", "json"))
        subprocess.run([KVXGEN, "--version", version, "--all-sections", "--vars", "4", "--levs", "5",
                        "--nlevs", "5,3,0,5", "--codes", "V1,V2,V3,V4", "--flags", "0,1,2,6", "-o", kvx,
                        "--map", kvx + ".map"], check=True)
        # Texts as a scientist's file holds them (the generator's are every
        # byte in turn): names, labels and lines of letters, digits, spaces
        # and punctuation.
        data = bytearray(open(kvx, "rb").read())
        n = 0
        for line in open(kvx + ".map"):
            at, size, _, _, layout = line.split()[:5]
            at, size = int(at), int(size)
            fields = {"KVVARS": [(10, 61)], "KVVARS118": [(4, 41)], "SAMPLES": [(4, 11)], "TEXT_BLOCK": [(24, 71)],
                      "TEXT": [(32, 41)], "ZONE_LABELS": [(16, 11)], "DATES": [(16, 21)]}.get(layout, [])
            if layout.startswith("LITHKEY"):
                fields = [(size - 41, 41)]
            for off, width in fields:
                n += 1
                data[at + off:at + off + width] = f"Text {n}, (a-b) & c".encode()[:width - 1].ljust(width, b"\0")
        open(kvx, "wb").write(data)
        json.dump(dict(META, dataset="Tarn.Generated." + version.replace(".", "")), open(meta, "w"))
        subprocess.run([KVXDUMP, "--lipd", "--meta", meta, "-o", lpd, kvx], check=True)
        files.append(lpd)
    sample = os.path.join(tmp, "sample.lpd")
    subprocess.run([KVXDUMP, "--lipd", "--dataset=Tarnmere.TM2", "--site=Lake Tarnmere", "--latitude=54.25",
                    "--longitude=-2.5", "--archive=lake sediment", "--depth-unit=cm", "--kind=percent", "-o",
                    sample, SAMPLE], check=True)
    files.append(sample)
    sys.exit(subprocess.run([NODE, os.path.join(HERE, "read_back.js"), *files]).returncode)
