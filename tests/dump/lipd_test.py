#!/usr/bin/env python3
"""kvxdump --lipd read back by Python's zipfile, hashlib and json.

Files of every version from the generator (kvxgen), with every section the
version holds, are exported with a metadata file; each bag is opened, its
manifests recomputed, metadata.jsonld parsed, and every column held against
the file's own bytes, read here at the offsets of the generator's record map:
depths, level names, each variable's entries (empty ones as the table's
missing value), zones, zone labels, dates, lithology boxes and key, the notes,
and the provenance (digest, size, version, the layouts upgraded). Then each
required item is left out in turn, and wrong ones given: the export refuses,
names the item and its option, and writes nothing; a cut file and one with
bytes after its end are refused with the dump's words.

    lipd_test.py KVXDUMP KVXGEN SAMPLE
"""
import csv
import hashlib
import io
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

KVXDUMP, KVXGEN, SAMPLE = sys.argv[1:4]
# Every version from the oldest to the generator's current one.
CURRENT = subprocess.run([KVXGEN, "--current-version"], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
VERSIONS = [f"{h // 100}.{h % 100:02d}" for h in range(110, round(float(CURRENT) * 100) + 1)]
META = {"dataset": "Tarn.Core.1990", "site": "Lake Tarnmere", "latitude": 54.25, "longitude": -2.5,
        "elevation": 112, "archive": "lake sediment", "depth_unit": "cm", "kind": "percent",
        "variables": {"V2": {"kind": "counts"}, "V3": {"kind": "concentration"}}}
MISSING = "nan"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def text(raw):
    return raw.split(b"\0", 1)[0].decode("cp437")


def f32(raw):
    return struct.unpack("<f", raw)[0]


def f64(raw):
    return struct.unpack("<d", raw)[0]


def i16(raw):
    return struct.unpack("<h", raw)[0]


def same(cell, value, width):
    """A cell holds a number exactly: its text reads back to the same bits."""
    if math.isnan(value):
        return cell == MISSING
    if math.isinf(value):
        return cell == ("Infinity" if value > 0 else "-Infinity")
    fmt = "<f" if width == 4 else "<d"
    return struct.pack(fmt, float(cell)) == struct.pack(fmt, value)


def bag_of(data, what):
    """The bag's files by name, its manifests recomputed."""
    z = zipfile.ZipFile(io.BytesIO(data))
    check(z.testzip() is None, f"{what}: a CRC does not match")
    files = {n[len("bag/"):]: z.read(n) for n in z.namelist()}
    check(all(n.startswith("bag/") for n in z.namelist()), f"{what}: entries outside bag/")
    check(all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in z.infolist()), f"{what}: an entry has a clock's time")
    check(files.get("bagit.txt") == b"BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n",
          f"{what}: bagit.txt {files.get('bagit.txt')!r}")
    payload = {n: b for n, b in files.items() if n.startswith("data/")}
    listed = {}
    for line in files["manifest-sha256.txt"].decode().splitlines():
        digest, name = line.split("  ", 1)
        listed[name] = digest
    check(set(listed) == set(payload), f"{what}: the manifest lists {sorted(listed)}, the payload is {sorted(payload)}")
    for name, digest in listed.items():
        check(hashlib.sha256(payload.get(name, b"")).hexdigest() == digest, f"{what}: the digest of {name}")
    tags = dict(reversed(line.split("  ", 1)) for line in files["tagmanifest-sha256.txt"].decode().splitlines())
    check(set(tags) == {"bagit.txt", "bag-info.txt", "manifest-sha256.txt"}, f"{what}: tag manifest {sorted(tags)}")
    for name, digest in tags.items():
        check(hashlib.sha256(files[name]).hexdigest() == digest, f"{what}: the digest of {name}")
    octets = sum(len(b) for b in payload.values())
    check(f"Payload-Oxum: {octets}.{len(payload)}\n".encode() in files["bag-info.txt"], f"{what}: Payload-Oxum")
    return files


def rows_of(files, table):
    return list(csv.reader(io.StringIO(files["data/" + table["filename"]].decode("utf-8"), newline="")))


def column(rows, n):
    return [r[n - 1] for r in rows]


def export_generated(tmp, version):
    """A generated file of the version with every section, its map, and its bag."""
    path, map_path, meta_path = (os.path.join(tmp, f"{version}.{e}") for e in ("KVX", "map", "json"))
    codes = "=A,V2,V3,=D" if version < "1.19" else "V1,V2,V3,V4"
    subprocess.run([KVXGEN, "--version", version, "--all-sections", "--vars", "4", "--levs", "5", "--nlevs",
                    "5,3,0,5", "--codes", codes, "--flags", "0,1,2,6,1,2", "--seed", version[2:], "-o", path,
                    "--map", map_path], check=True)
    data = bytearray(open(path, "rb").read())
    records = [line.split() for line in open(map_path)]
    # Depths that are numbers, and an x axis label for the variable whose
    # units must come from it.
    samples = [int(r[0]) for r in records if r[4] == "SAMPLES"]
    for i, at in enumerate(samples):
        data[at:at + 4] = struct.pack("<f", 0.5 + 10 * i)
    xaxes = [(int(r[0]), int(r[1])) for r in records if r[4].startswith("XAXIS")]
    at, size = xaxes[3]  # the diagram's own, then one a variable: the third's
    data[at + size - 31:at + size] = b"grains/cm3".ljust(31, b"\0")
    # The first group spans the second and third variables; the second
    # names a code no variable has.
    for g, (at, size) in enumerate((int(r[0]), int(r[1])) for r in records if r[4].startswith("GROUP")):
        width = 3 if size == 55 else 9
        first, last = (b"V2", b"V3") if g == 0 else (b"ZZ", b"V1")
        data[at:at + width] = first.ljust(width, b"\0")
        data[at + width:at + 2 * width] = last.ljust(width, b"\0")
    open(path, "wb").write(data)
    meta = dict(META)
    if version < "1.19":
        meta["variables"] = {"Depth1": {"kind": "counts"}, "V3": {"kind": "concentration"}}
        meta["variables"]["V2"] = {"kind": "counts"}
    json.dump(meta, open(meta_path, "w"))
    r = run([KVXDUMP, "--lipd", "--meta", meta_path, path])
    check(r.returncode == 0 and r.stderr == b"", f"{version}: exit {r.returncode}, {r.stderr[-300:]!r}")
    return bytes(data), records, r.stdout, meta


def held_against_the_file(version, data, records, lpd):
    what = f"version {version}"
    files = bag_of(lpd, what)
    doc = json.loads(files["data/metadata.jsonld"])
    by = lambda layout: [(int(r[0]), int(r[1]), r[4]) for r in records if r[4] == layout or
                         r[4].startswith(layout) and r[4][len(layout):].isdigit()]

    # The dataset, the site, the provenance.
    check(doc["dataSetName"] == META["dataset"] and doc["archiveType"] == "LakeSediment", f"{what}: root {doc}")
    check(doc["geo"]["geometry"]["coordinates"] == [-2.5, 54.25, 112], f"{what}: geo {doc['geo']}")
    check(doc["geo"]["properties"]["siteName"] == META["site"], f"{what}: site name")
    for key in ("lipdVersion", "datasetId", "changelog", "createdBy"):
        check(key in doc, f"{what}: no {key}")
    check(doc["createdBy"].startswith("kvxcnvt "), f"{what}: createdBy {doc['createdBy']}")
    check(doc["kvxSourceSha256"] == hashlib.sha256(data).hexdigest(), f"{what}: source digest")
    check(doc["kvxSourceSize"] == len(data) and doc["kvxSourceVersion"] == float(version)
          and doc["kvxSourceEncoding"] == "cp437", f"{what}: size, version, encoding")
    upgraded = {}
    for r in records:
        if r[4] != r[5] and r[4] != "HEADER":
            upgraded[(r[4], r[5])] = upgraded.get((r[4], r[5]), 0) + 1
    told = {}
    for c in doc["kvxConversions"].split("; ") if doc["kvxConversions"] != "none" else []:
        count, rest = c.split(" ", 1)
        old, new = rest.rsplit(": ", 1)[1].split(" to ")
        told[(old, new)] = told.get((old, new), 0) + int(count)
    check(told == upgraded, f"{what}: conversions {told}, the file's layouts {upgraded}")
    flags = [data[int(r[0]) + 4] for r in records if r[4] == "DATA"]
    check(doc["kvxDataFlagsRepaired"] == any(f & 3 == 0 for f in flags), f"{what}: kvxDataFlagsRepaired")

    tables = {t["tableName"]: t for t in doc["paleoData"][0]["measurementTable"]}
    if "chronData" in doc:
        tables.update({t["tableName"]: t for t in doc["chronData"][0]["measurementTable"]})
    tsids = [c["TSid"] for t in tables.values() for c in t["columns"]]
    check(len(set(tsids)) == len(tsids), f"{what}: TSids repeat")
    for t in tables.values():
        check([c["number"] for c in t["columns"]] == list(range(1, len(t["columns"]) + 1)),
              f"{what}: {t['tableName']} numbers")
        check(t["missingValue"] == MISSING, f"{what}: missing value")
        rows = rows_of(files, t)
        check(all(len(r) == len(t["columns"]) for r in rows), f"{what}: {t['tableName']} rows of unequal length")

    # The levels: depth, names, and every variable's entries.
    levels = tables["levels"]
    rows = rows_of(files, levels)
    samples = by("SAMPLES")
    check(len(rows) == len(samples), f"{what}: {len(rows)} rows for {len(samples)} levels")
    cols = levels["columns"]
    check(cols[0]["variableName"] == "depth" and cols[0]["units"] == "cm", f"{what}: depth column {cols[0]}")
    yaxis = by("YAXIS")[0]
    check(cols[0].get("description", "") == text(data[yaxis[0] + yaxis[1] - 142:]), f"{what}: y axis label")
    for i, (at, _, _) in enumerate(samples):
        check(same(rows[i][0], f32(data[at:at + 4]), 4), f"{what}: depth {i + 1}: {rows[i][0]}")
        check(rows[i][1] == text(data[at + 4:at + 15]), f"{what}: level name {i + 1}: {rows[i][1]!r}")
    kvvars = by("KVVARS")
    blocks, block = [], None
    for r in records:
        if r[4] == "nlevs":
            block = []
            blocks.append(block)
        elif r[4] == "DATA":
            block.append(int(r[0]))
    groups = [(text(data[a:a + (3 if s == 55 else 9)]), text(data[a + (3 if s == 55 else 9):]),
               text(data[a + (6 if s == 55 else 18):])) for a, s, _ in by("GROUP")]
    codes = []
    for at, size, layout in kvvars:
        short = layout == "KVVARS118"
        code = text(data[at:at + (3 if short else 9)])
        codes.append({"=A": "Chron1", "=D": "Depth1"}.get(code, code) if short else code)
    units = {"percent": "percent", "counts": "count"}
    for v, (at, size, layout) in enumerate(kvvars):
        col = cols[2 + v]
        name = text(data[at + (4 if size == 46 else 10):at + size])
        kind = META["variables"].get(codes[v], {}).get("kind", "percent")
        if codes[v] == "Depth1":
            kind = "counts"
        check(col["code"] == codes[v] and col.get("description", "") == name and col["kind"] == kind,
              f"{what}: variable {v + 1} {col}")
        check(col["units"] == units.get(kind, "grains/cm3"), f"{what}: variable {v + 1} units {col['units']}")
        group = groups[0][2] if v in (1, 2) else None
        check(col.get("group") == group, f"{what}: variable {v + 1} group {col.get('group')} for {group}")
        cells = column(rows, 3 + v)
        for e, cell in enumerate(cells):
            where = f"{what}: variable {v + 1} entry {e + 1}"
            if e >= len(blocks[v]):
                check(cell == MISSING, f"{where}: past the block, {cell!r}")
                continue
            a = blocks[v][e]
            if data[a + 4] & 1:
                check(cell == MISSING, f"{where}: empty entry shows {cell!r}")
            else:
                check(same(cell, f32(data[a:a + 4]), 4), f"{where}: {cell} for {f32(data[a:a + 4])}")

    # Zones, zone labels, dates, lithology boxes and key, as stored.
    def table_rows(name, expected):
        if not expected:
            check(name not in tables, f"{what}: a table {name} for no records")
            return
        got = rows_of(files, tables[name])
        check(len(got) == len(expected), f"{what}: {name}: {len(got)} rows, not {len(expected)}")
        for i, (row, exp) in enumerate(zip(got, expected)):
            for cell, (value, width) in zip(row, exp):
                ok = cell == value if width == 0 else same(cell, value, width)
                check(ok, f"{what}: {name} row {i + 1}: {cell!r} for {value!r}")

    table_rows("zone boundaries", [[(f64(data[a:a + 8]), 8), (i16(data[a + 10:a + 12]), 8)] for a, _, _ in by("ZONE")
                                   if True])
    table_rows("zones", [[(f64(data[a:a + 8]), 8), (f64(data[a + 8:a + 16]), 8), (text(data[a + 16:a + 27]), 0)]
                         for a, _, _ in by("ZONE_LABELS")])
    table_rows("dates", [[(f64(data[a:a + 8]), 8), (f64(data[a + 8:a + 16]), 8), (text(data[a + 16:a + 37]), 0)]
                         for a, _, _ in by("DATES")])
    lith = []
    for a, size, layout in by("LITH"):
        humo = 0 if size == 20 else i16(data[a + 18:a + 20])
        bound = {20: 18, 22: 20, 38: 36}[size]
        lith.append([(f64(data[a:a + 8]), 8), (f64(data[a + 8:a + 16]), 8), (i16(data[a + 16:a + 18]), 8),
                     (humo, 8), (text(data[a + bound:a + bound + 2]), 0)])
    table_rows("lithology", lith)
    key = []
    for a, size, layout in by("LITHKEY"):
        code_at = {59: None, 63: 0, 64: 1}[size]
        code = 0 if code_at is None else i16(data[a + code_at:a + code_at + 2])
        humo = 0 if code_at is None else i16(data[a + code_at + 2:a + code_at + 4])
        key.append([(code, 8), (humo, 8), (text(data[a + size - 41:a + size]), 0)])
    table_rows("lithology key", key)

    # The heading lines, the footer and the free texts as notes.
    lines = [text(data[a + 24:a + 95]) for a, _, _ in by("TEXT_BLOCK")]
    notes = [f"Heading: {h}" for h in lines[:4] if h] + ([f"Footer: {lines[4]}"] if lines[4] else [])
    notes += [f"Text: {t}" for t in (text(data[a + 32:a + 73]) for a, _, _ in by("TEXT")) if t]
    check(doc.get("notes", "") == "\n".join(notes), f"{what}: notes {doc.get('notes')!r}")


with tempfile.TemporaryDirectory() as tmp:
    for version in VERSIONS:
        data, records, lpd, meta = export_generated(tmp, version)
        if lpd:
            held_against_the_file(version, data, records, lpd)

    # The same file and metadata give the same bytes, written whole to -o;
    # another dataset's name other TSids.
    path, meta_path = os.path.join(tmp, CURRENT + ".KVX"), os.path.join(tmp, CURRENT + ".json")
    out = os.path.join(tmp, "out.lpd")
    first = run([KVXDUMP, "--lipd", "--meta", meta_path, path]).stdout
    before = set(os.listdir(tmp))
    r = run([KVXDUMP, "--lipd", "--meta", meta_path, "-o", out, path])
    check(r.returncode == 0 and open(out, "rb").read() == first, "-o: not the bytes of standard output")
    check(set(os.listdir(tmp)) - before == {"out.lpd"}, f"-o left {set(os.listdir(tmp)) - before}")
    before.add("out.lpd")
    # Never over the input (here through a link of another name) or a
    # diagram file.
    link = os.path.join(tmp, "input.lpd")
    os.symlink(path, link)
    for target, words in ((link, b"not written over it"), (os.path.join(tmp, "1.10.KVX"), b"is a diagram file")):
        kept = open(target, "rb").read()
        r = run([KVXDUMP, "--lipd", "--meta", meta_path, "-o", target, path])
        check(r.returncode == 1 and words in r.stderr and open(target, "rb").read() == kept,
              f"-o {os.path.basename(target)}: {r.returncode} {r.stderr!r}")
    other = run([KVXDUMP, "--lipd", "--meta", meta_path, "--dataset=Other.Name", path]).stdout
    doc1 = json.loads(zipfile.ZipFile(io.BytesIO(first)).read("bag/data/metadata.jsonld"))
    doc2 = json.loads(zipfile.ZipFile(io.BytesIO(other)).read("bag/data/metadata.jsonld"))
    ids = lambda d: {c["TSid"] for t in d["paleoData"][0]["measurementTable"] for c in t["columns"]}
    check(doc2["dataSetName"] == "Other.Name" and not ids(doc1) & ids(doc2), "--dataset: the option over the file")

    # Standard output closed: the export -o names a file for is written, one
    # for standard output refused; a full device said so.
    closed = os.path.join(tmp, "closed.lpd")
    r = subprocess.run([KVXDUMP, "--lipd", "--meta", meta_path, "-o", closed, path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, pass_fds=(), close_fds=True,
                       preexec_fn=lambda: os.close(1))
    check(r.returncode == 0 and open(closed, "rb").read() == first, f"-o with standard output closed: {r.stderr!r}")
    r = subprocess.run([KVXDUMP, "--lipd", "--meta", meta_path, path], stderr=subprocess.PIPE,
                       preexec_fn=lambda: os.close(1))
    check(r.returncode == 1 and r.stderr == b"kvxdump: standard output is closed\n", f"closed: {r.stderr!r}")
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            r = subprocess.run([KVXDUMP, "--lipd", "--meta", meta_path, path], stdout=full, stderr=subprocess.PIPE)
        check(r.returncode == 1 and r.stderr == b"kvxdump: the output could not be written: no space left on device\n",
              f"/dev/full: {r.stderr!r}")

    # --check: what the export would be, nothing written.
    r = run([KVXDUMP, "--lipd", "--check", "--meta", meta_path, path])
    check(r.returncode == 0 and b"makes a valid LiPD file" in r.stdout and b"levels, 5 rows, 6 columns" in r.stdout,
          f"--check: {r.returncode} {r.stdout!r}")

    # Each required item left out in turn, and wrong ones: refused, the item
    # and its option named, nothing written.
    full = ["--dataset=Tarn.Core.1990", "--site=Lake Tarnmere", "--latitude=54.25", "--longitude=-2.5",
            "--archive=peat", "--depth-unit=cm", "--kind=percent", "--units=V3=grains"]
    cases = [
        ("--dataset=", "the dataset's name is missing: --dataset=NAME"),
        ("--site=", "the site's name is missing: --site=NAME"),
        ("--latitude=", "the latitude is missing: --latitude=DEGREES"),
        ("--longitude=", "the longitude is missing: --longitude=DEGREES"),
        ("--archive=", "the archive type is missing"),
        ("--depth-unit=", "the depth unit is missing: --depth-unit=UNIT"),
        ("--kind=", "what the values are is not given for 4 of the 4 variables (codes V1, V2, V3, V4)"),
        ("--latitude=91", "the latitude 91 is not from -90 to 90 degrees"),
        ("--longitude=-180.5", "the longitude -180.5 is not from -180 to 180 degrees"),
        ("--archive=lake", "\"lake\" is not one of LiPD's archive types"),
        ("--dataset=Lake Tarn", "holds characters other than letters, digits"),
        ("--kind=ratio", "\"ratio\" is not a kind of values"),
        ("--kind=NOPE=counts", "no variable has the code \"NOPE\": --kind=KIND or --kind=CODE=KIND"),
    ]
    for given, words in cases:
        option = given.split("=", 1)[0]
        args = [a for a in full if not a.startswith(option + "=")] + ([given] if not given.endswith("=") else [])
        if option == "--kind" and given != "--kind=":
            args = full + [given]
        target = os.path.join(tmp, "refused.lpd")
        r = run([KVXDUMP, "--lipd", *args, "-o", target, path])
        check(r.returncode == 1 and words.encode() in r.stderr and b"nothing was written" in r.stderr,
              f"{given}: {r.returncode} {r.stderr!r}")
        check(not os.path.exists(target), f"{given}: a file was written")
        r = run([KVXDUMP, "--lipd", "--check", *args, path])
        check(r.returncode == 1 and words.encode() in r.stdout, f"--check {given}: {r.returncode} {r.stdout!r}")
    r = run([KVXDUMP, "--lipd", *full, path])
    check(r.returncode == 0 and r.stdout[:4] == b"PK\x03\x04", f"all items given: {r.returncode} {r.stderr!r}")

    # Faults of the file itself: a variable with more entries than levels,
    # a depth that is no number, no levels at all.
    def generated(name, *args, depth=None):
        p, m = os.path.join(tmp, name + ".KVX"), os.path.join(tmp, name + ".map")
        subprocess.run([KVXGEN, "--vars", "2", "--codes", "V1,V2", *args, "-o", p, "--map", m], check=True)
        if depth is not None:
            d = bytearray(open(p, "rb").read())
            at = [int(x.split()[0]) for x in open(m) if x.split()[4] == "SAMPLES"][1]
            d[at:at + 4] = struct.pack("<f", depth)
            open(p, "wb").write(d)
        return p

    faults = [
        (generated("long", "--levs", "3", "--nlevs", "3,5"),
         "variable 2 (code \"V2\") has 5 data entries, more than the file's 3 levels"),
        (generated("longer", "--levs", "3", "--nlevs", "4,6"),
         "2 variables have more data entries than the file's 3 levels (up to 6): the entries past level 3 have no "
         "depth (codes V1, V2)"),
        (generated("nan", "--levs", "3", depth=float("nan")),
         "row 2 (NaN) of column 1 (depth) of the table \"levels\": the depth is not a number"),
        (generated("inf", "--levs", "3", depth=float("inf")), "row 2 (Infinity) of column 1 (depth)"),
        (generated("none", "--levs", "0"), "the file has no levels"),
    ]
    for p, words in faults:
        r = run([KVXDUMP, "--lipd", *full[:-1], p])
        check(r.returncode == 1 and words.encode() in r.stderr and r.stdout == b"",
              f"{os.path.basename(p)}: {r.returncode} {r.stderr!r}")

    # A cut file and one with bytes after its end: the dump's refusal.
    whole = open(path, "rb").read()
    for name, body in (("cut", whole[:-3]), ("trailing", whole + b"\0\0")):
        p = os.path.join(tmp, name + ".KVX")
        open(p, "wb").write(body)
        r = run([KVXDUMP, "--lipd", *full, p])
        dump = run([KVXDUMP, "--json", p])
        check(r.returncode == 1 and r.stdout == b"" and r.stderr == dump.stderr and r.stderr,
              f"{name}: {r.returncode} {r.stderr!r}, the dump says {dump.stderr!r}")

    # The sample, with the README's metadata file.
    sample_meta = os.path.join(tmp, "sample.json")
    json.dump({"dataset": "Tarnmere.TM2", "site": "Lake Tarnmere", "latitude": 54.25, "longitude": -2.5,
               "archive": "lake sediment", "depth_unit": "cm", "kind": "percent"}, open(sample_meta, "w"))
    r = run([KVXDUMP, "--lipd", "--meta", sample_meta, SAMPLE])
    check(r.returncode == 0, f"the sample: {r.stderr!r}")
    if r.returncode == 0:
        files = bag_of(r.stdout, "the sample")
        doc = json.loads(files["data/metadata.jsonld"])
        wide = list(csv.reader(io.StringIO(run([KVXDUMP, "--csv", SAMPLE]).stdout.decode(), newline="")))
        levels = rows_of(files, doc["paleoData"][0]["measurementTable"][0])
        check([r[:2] for r in levels] == [r[:2] for r in wide[1:]], "the sample: depths and names as --csv's")
        check([[c or MISSING for c in r[2:]] for r in wide[1:]] == [r[2:] for r in levels],
              "the sample: values as --csv's")

for f in failures[:40]:
    print(f)
print(f"{len(failures)} failures" if failures else "every bag as expected")
sys.exit(1 if failures else 0)
