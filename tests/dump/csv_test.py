#!/usr/bin/env python3
"""kvxdump's CSV read back by Python's csv module.

A file from the generator (kvxgen) gets variable and level names written into
it at the offsets of format/README.md: commas, quotes, line breaks, every byte from 128 to
255, an empty name, two equal names, neither name nor code, a level column's name. Both CSV forms are dumped in each of the
four encodings and every cell is held against the file's own bytes, read here
at the offsets of the generator's record map and decoded by Python's codecs:
values, empty cells for empty entries and for blocks shorter than the levels,
rows with empty level cells for blocks longer than the levels.

    csv_test.py KVXDUMP KVXGEN
"""
import csv
import io
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

KVXDUMP, KVXGEN = sys.argv[1], sys.argv[2]
CODECS = {"cp437": "cp437", "cp850": "cp850", "cp1252": "cp1252", "latin1": "latin-1"}

# Variable names (KVVARS: code at 0, 9 bytes; name at 10, 61 bytes) and level
# names (SAMPLES: name at 4, 11 bytes) written into the file.
VAR_NAMES = [
    b'a,b "quoted"\r\nnext line',
    bytes(range(0x80, 0xBC)),
    bytes(range(0xBC, 0xF8)),
    b"",  # the column takes the code
    b'a,b "quoted"\r\nnext line',  # a second column of the same name
    b"",  # neither name nor code: the column is "variable 6"
    b"level",  # the name of a level column
]
VAR_CODES = [b"C1", b"C2", b"C3", b"EMPTYNAME", b"C5", b"", b"C7"]  # EMPTYNAME: 9 bytes, no terminator
LEVEL_NAMES = [bytes(range(0xF8, 0x100)) + b",x", b"\x01\t\"", b"", b"deep"]
NLEVS = [6, 2, 0, 4, 3, 1, 2]  # longer than the levels, shorter, empty, equal, shorter, ...


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, **kw).stdout


def decode(raw, encoding):
    raw = raw.split(b"\0", 1)[0]
    if encoding == "cp1252":
        # The five bytes that 1252 leaves unassigned read as the C1 controls of
        # their numbers, as on Windows.
        return "".join(bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)
                       for b in raw)
    return raw.decode(CODECS[encoding])


def f32(raw):
    return struct.unpack("<f", raw)[0]


def same_float(cell, expected):
    if math.isnan(expected):
        return cell == "NaN"
    if math.isinf(expected):
        return cell == ("Infinity" if expected > 0 else "-Infinity")
    return struct.pack("<f", float(cell)) == struct.pack("<f", expected)


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as tmp:
    path, expected_path, map_path = (os.path.join(tmp, n) for n in ("IN.KVX", "EXP.KVX", "MAP"))
    run([KVXGEN, "--vars", str(len(VAR_NAMES)), "--levs", str(len(LEVEL_NAMES)),
         "--nlevs", ",".join(map(str, NLEVS)), "--seed", "7", "-o", path, "--expected", expected_path,
         "--map", map_path])
    data = bytearray(open(path, "rb").read())
    expected = open(expected_path, "rb").read()
    records = [line.split() for line in open(map_path)]
    kvvars = [int(r[0]) for r in records if r[4] == "KVVARS"]
    samples = [int(r[0]) for r in records if r[4] == "SAMPLES"]
    for at, code, name in zip(kvvars, VAR_CODES, VAR_NAMES):
        data[at:at + 9] = code.ljust(9, b"\0")[:9]
        data[at + 10:at + 71] = name.ljust(61, b"\0")
    for at, name in zip(samples, LEVEL_NAMES):
        data[at + 4:at + 15] = name.ljust(11, b"\0")[:11]
    open(path, "wb").write(data)

    # The data entries of each block, as the conversion writes them (the
    # flags repaired): value bytes and flag byte, from the model's output.
    blocks, block = [], None
    for r in records:
        if r[4] == "nlevs":
            block = []
            blocks.append(block)
        elif r[4] == "DATA":
            out = int(r[2])
            block.append((f32(expected[out:out + 4]), expected[out + 4]))
    assert [len(b) for b in blocks] == NLEVS
    levels = [(f32(data[at:at + 4]), data[at + 4:at + 15]) for at in samples]

    for encoding in CODECS:
        names = [decode(n, encoding) or decode(c, encoding) for n, c in zip(VAR_NAMES, VAR_CODES)]
        names[4] += "_2"
        names[5] = "variable 6"
        names[6] = "level_2"
        codes = [decode(c, encoding) for c in VAR_CODES]
        var_names = [decode(n, encoding) for n in VAR_NAMES]
        level_names = [decode(n, encoding) for _, n in levels]

        def cells(form):
            text = run([KVXDUMP, form, "--encoding=" + encoding, path]).decode("utf-8")
            return list(csv.reader(io.StringIO(text, newline="")))

        def level_cells(i, row, what):
            if i < len(levels):
                check(same_float(row[0], levels[i][0]), f"{what}: level value {row[0]}")
                check(row[1] == level_names[i], f"{what}: level name {row[1]!r}")
            else:
                check(row[0] == "" and row[1] == "", f"{what}: level cells of a row beyond the levels")

        def value_cell(cell, entry, what):
            value, flag = entry
            if flag & 0x01:
                check(cell == "", f"{what}: empty entry shows {cell!r}")
            else:
                check(same_float(cell, value), f"{what}: {cell} is not {value!r}")

        wide = cells("--csv")
        check(wide[0] == ["level", "level_name"] + names, f"{encoding} --csv header {wide[0]!r}")
        rows = max(len(levels), max(NLEVS))
        check(len(wide) == 1 + rows, f"{encoding} --csv has {len(wide) - 1} rows, not {rows}")
        for i, row in enumerate(wide[1:]):
            what = f"{encoding} --csv row {i + 1}"
            check(len(row) == 2 + len(blocks), f"{what}: {len(row)} cells")
            level_cells(i, row, what)
            for v, b in enumerate(blocks):
                if i < len(b):
                    value_cell(row[2 + v], b[i], f"{what} variable {v + 1}")
                else:
                    check(row[2 + v] == "", f"{what} variable {v + 1}: no entry, but {row[2 + v]!r}")

        long = cells("--csv=long")
        check(long[0] == ["variable", "code", "name", "column", "entry", "level", "level_name", "value",
                          "null", "num", "rare", "string", "unused"], f"{encoding} --csv=long header {long[0]!r}")
        expected_rows = [(v, e, entry) for v, b in enumerate(blocks) for e, entry in enumerate(b)]
        check(len(long) == 1 + len(expected_rows), f"{encoding} --csv=long has {len(long) - 1} rows")
        for row, (v, e, entry) in zip(long[1:], expected_rows):
            what = f"{encoding} --csv=long variable {v + 1} entry {e + 1}"
            check(row[:5] == [str(v + 1), codes[v], var_names[v], names[v], str(e + 1)], f"{what}: {row[:5]!r}")
            level_cells(e, row[5:7], what)
            value_cell(row[7], entry, what)
            flag = entry[1]
            check(row[8:] == [str(flag & 1), str(flag >> 1 & 1), str(flag >> 2 & 1), str(flag >> 3 & 1),
                              str(flag >> 4)], f"{what}: flag cells {row[8:]!r} of {flag:#04x}")

# Texts a spreadsheet would take for a formula, and the cells they are written
# as: an apostrophe before them, none before numbers and other texts. Each is
# a variable's name (and so its column) and a level's name; the JSON keeps
# every one as it is.
DEFENDED = [
    (b'=HYPERLINK("http://x","click")', '\'=HYPERLINK("http://x","click")'),
    (b"+A1", "'+A1"),
    (b"-5 cm", "'-5 cm"),
    (b"-2+3", "'-2+3"),
    (b"-", "'-"),
    (b"+1e", "'+1e"),
    (b"@SUM(A1)", "'@SUM(A1)"),
    (b"\tx", "'\tx"),
    (b"\rx", "'\rx"),
    (b"'=x", "''=x"),  # an apostrophe before a formula is one more to take away
    (b"'-5", "''-5"),
    (b"-5", "-5"),
    (b"+1.50", "+1.50"),
    (b"-.5e-3", "-.5e-3"),
    (b"005", "005"),
    (b"'abc", "'abc"),
    (b"a=b", "a=b"),
    (b"", "variable 18"),
]
with tempfile.TemporaryDirectory() as tmp:
    path, map_path = os.path.join(tmp, "F.KVX"), os.path.join(tmp, "MAP")
    run([KVXGEN, "--vars", str(len(DEFENDED)), "--levs", str(len(DEFENDED)),
         "--nlevs", ",".join(["1"] * len(DEFENDED)),
         "-o", path, "--map", map_path])
    data = bytearray(open(path, "rb").read())
    records = [line.split() for line in open(map_path)]
    for at, (text, _) in zip((int(r[0]) for r in records if r[4] == "KVVARS"), DEFENDED):
        data[at:at + 71] = bytes(10) + text.ljust(61, b"\0")  # no code: the column is the name
    for at, (text, _) in zip((int(r[0]) for r in records if r[4] == "SAMPLES"), DEFENDED):
        data[at + 4:at + 15] = (text if len(text) <= 10 else b"").ljust(11, b"\0")  # the longer ones left out
    open(path, "wb").write(data)
    wide = list(csv.reader(io.StringIO(run([KVXDUMP, "--csv", path]).decode("utf-8"), newline="")))
    long = list(csv.reader(io.StringIO(run([KVXDUMP, "--csv=long", path]).decode("utf-8"), newline="")))
    doc = json.loads(run([KVXDUMP, path]))
    for i, (text, cell) in enumerate(DEFENDED):
        what = f"{text!r}"
        check(wide[0][2 + i] == cell, f"{what}: --csv header {wide[0][2 + i]!r}, not {cell!r}")
        check(long[1 + i][2:4] == ([cell, cell] if text else ["", cell]), f"{what}: --csv=long {long[1 + i][2:4]!r}")
        level_cell = cell if len(text) <= 10 and text else ""
        check(wide[1 + i][1] == level_cell, f"{what}: --csv level name {wide[1 + i][1]!r}, not {level_cell!r}")
        if i == 0:
            check(long[1][6] == level_cell, f"{what}: --csv=long level name {long[1][6]!r}")
        check(doc["variables"][i]["name"] == text.decode("cp437"), f"{what}: JSON {doc['variables'][i]['name']!r}")

for f in failures[:40]:
    print(f)
print(f"{len(failures)} failures" if failures else "all cells as expected")
sys.exit(1 if failures else 0)
