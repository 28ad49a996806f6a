#!/usr/bin/env python3
"""The README's pandas and R recipes, taken from the README and run as they
stand, on a file made to trouble them: two variables of one name, one with
neither name nor code, one named like a level column, a block longer than
the levels, empty entries, texts above byte 127. Each recipe's long-to-wide
table must be the table of values of --csv, and --csv read directly must be
that same table; the long form's column must name one variable each.

    recipes_test.py KVXDUMP KVXGEN README RSCRIPT
"""
import csv
import io
import os
import re
import struct
import subprocess
import sys
import tempfile

import pandas as pd

KVXDUMP, KVXGEN, README, RSCRIPT = sys.argv[1:5]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def recipe(name):
    """The code block that follows the README's marker of the recipe."""
    text = open(README, encoding="utf-8").read()
    m = re.search(r"<!-- recipe: " + re.escape(name) + r"\b[^>]*-->\n```\w*\n(.*?)```", text, re.S)
    if m is None:
        sys.exit(f"no recipe {name!r} in {README}")
    return m.group(1)


# KVVARS: code at 0 (9 bytes), name at 10 (61 bytes); SAMPLES: value at 0,
# name at 4 (11 bytes); DATA: value at 0, flag at 4. cp437: 0x82 is é, 0x94 ö.
NAMES = [b"Pinus", b"Pinus", b"", b"B\x82tula", b"level", b"12"]
CODES = [b"PI1", b"PI2", b"", b"BE", b"LV", b"N"]
NLEVS = [5, 3, 2, 4, 1, 3]  # the first longer than the levels
LEVELS = [b"10 cm", b"20 \x94", b"30 cm"]

with tempfile.TemporaryDirectory() as tmp:
    path, map_path = os.path.join(tmp, "core.kvx"), os.path.join(tmp, "MAP")
    subprocess.run([KVXGEN, "--vars", str(len(NAMES)), "--levs", str(len(LEVELS)),
                    "--nlevs", ",".join(map(str, NLEVS)), "-o", path, "--map", map_path], check=True)
    data = bytearray(open(path, "rb").read())
    records = [line.split() for line in open(map_path)]
    for at, code, name in zip((int(r[0]) for r in records if r[4] == "KVVARS"), CODES, NAMES):
        data[at:at + 9] = code.ljust(9, b"\0")
        data[at + 10:at + 71] = name.ljust(61, b"\0")
    for i, at in enumerate(int(r[0]) for r in records if r[4] == "SAMPLES"):
        data[at:at + 15] = struct.pack("<f", 10.0 * (i + 1)) + LEVELS[i].ljust(11, b"\0")
    entry = 0
    for at in (int(r[0]) for r in records if r[4] == "DATA"):
        entry += 1
        empty = entry % 4 == 0
        data[at:at + 5] = struct.pack("<fB", 0.5 * entry, 0x01 if empty else 0x02)
    open(path, "wb").write(data)
    for form, name in (("--csv", "core.csv"), ("--csv=long", "core-long.csv")):
        with open(os.path.join(tmp, name), "wb") as out:
            subprocess.run([KVXDUMP, form, path], check=True, stdout=out)

    # The table of values of --csv, as the csv module reads it: the headers,
    # and each row's cells after the level's two.
    with open(os.path.join(tmp, "core.csv"), encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    headers, values = rows[0][2:], [row[2:] for row in rows[1:]]

    def same_table(got_headers, got_rows, what):
        check(got_headers == headers, f"{what}: headers {got_headers!r}, not {headers!r}")
        check(len(got_rows) == len(values), f"{what}: {len(got_rows)} rows, not {len(values)}")
        for i, (got, want) in enumerate(zip(got_rows, values)):
            want = [float(c) if c else None for c in want]
            check(got == want, f"{what} row {i + 1}: {got!r}, not {want!r}")

    def cells(frame):
        return [[None if pd.isna(v) else float(v) for v in row] for row in frame.itertuples(index=False)]

    # The long form's column: one for each variable, and no two alike.
    long_rows = list(csv.DictReader(open(os.path.join(tmp, "core-long.csv"), encoding="utf-8", newline="")))
    column_of = {}
    for r in long_rows:
        column_of.setdefault(r["variable"], set()).add(r["column"])
    check(all(len(c) == 1 for c in column_of.values()), f"a variable with two columns: {column_of!r}")
    check(len({min(c) for c in column_of.values()}) == len(NAMES), f"columns not unique: {column_of!r}")

    here = os.getcwd()
    os.chdir(tmp)
    try:
        found = {}
        exec(recipe("pandas"), found)
    finally:
        os.chdir(here)
    same_table([str(c) for c in found["wide"].columns], cells(found["wide"]), "pandas, long to wide")
    table = found["table"]
    same_table(list(table.columns[2:]), cells(table[table.columns[2:]]), "pandas, --csv read directly")

    script = recipe("R") + """
write.csv(wide, "r-wide.csv", row.names = FALSE, fileEncoding = "UTF-8")
write.csv(table, "r-table.csv", row.names = FALSE, fileEncoding = "UTF-8")
"""
    open(os.path.join(tmp, "recipe.R"), "w", encoding="utf-8").write(script)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    r = subprocess.run([RSCRIPT, "--vanilla", "recipe.R"], cwd=tmp, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    check(r.returncode == 0, f"R: {r.stdout.decode('utf-8', 'replace')}")
    if r.returncode == 0:
        def r_table(name, skip):
            with open(os.path.join(tmp, name), encoding="utf-8", newline="") as f:
                got = list(csv.reader(f))
            return got[0][skip:], [[None if c == "NA" else float(c) for c in row[skip:]] for row in got[1:]]

        same_table(*r_table("r-wide.csv", 1), "R, long to wide")
        same_table(*r_table("r-table.csv", 2), "R, --csv read directly")

for f in failures[:40]:
    print(f)
print(f"{len(failures)} failures" if failures else "both recipes give the table of --csv")
sys.exit(1 if failures else 0)
