#!/usr/bin/env python3
"""The README's pandas and R recipes, taken from the README and run as they
stand, in the C locale and in a UTF-8 one, on a file made to trouble them:
variables named like missing values (NA, null, None, nan), like the tables'
own columns (entry, level), like a formula, two of one name, one named by its
code 001, level names that look like numbers or missing values (005, 1.50,
NA) or a formula (-5 cm), texts above byte 127, a block longer than the
levels, empty entries and values that are not numbers. Each recipe's table
must be the table of kvx.read(path).data (the same columns, the same values,
the same levels), and its text columns the texts of kvx.read(path).long(); a
file that ends early must stop the R recipe that runs kvxdump with an error.

    recipes_test.py KVXDUMP KVXGEN README RSCRIPT KVX_MODULE_DIR
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

KVXDUMP, KVXGEN, README, RSCRIPT, MODULE_DIR = sys.argv[1:6]
sys.path.insert(0, MODULE_DIR)
import kvx  # noqa: E402

LOCALES = ["C", "C.UTF-8"]
# Bytes of the file's own character set, cp437: 0x82 is é, 0x94 ö.
DIAGRAM = b"""\
level 10 005
level 20 1.50
level 30 NA
level 40 -5 cm
level 50 B\x82tula
var PI Pinus
values 1 2 3 4 5 6 7
var PI2 Pinus
values 0.5 - nan
var N1 NA
values inf -inf 1r
var N2 null
values 1
var N3 None
values 2 3
var N4 nan
values -
var E entry
values 4
var L level
values 5
var H =HYPERLINK("http://x","click")
values 6
var 001
values 7 8
var C B\x82tula \x94
values 9
"""
LONG_TEXTS = ["code", "name", "column", "level_name"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def recipe(name):
    """The code block that follows the README's marker of the recipe."""
    text = open(README, encoding="utf-8").read()
    m = re.search(r"<!-- recipe: " + re.escape(name) + r" \([^>]*-->\n```\w*\n(.*?)```", text, re.S)
    if m is None:
        sys.exit(f"no recipe {name!r} in {README}")
    return m.group(1)


# Each frame a recipe makes, as columns of (name, "text" or "number", cells):
# texts as they are, numbers as floats, None where a value is missing.
PANDAS_OUT = """
import json as _json
def _column(frame, i):
    cells = frame.iloc[:, i].tolist()
    if frame.dtypes.iloc[i] == object:
        return [str(frame.columns[i]), "text", cells]
    return [str(frame.columns[i]), "number", [None if c != c else float(c) for c in cells]]
print(_json.dumps({w: [_column(f, i) for i in range(f.shape[1])] for w, f in FRAMES}))
"""
R_OUT = """
.hex <- function(t) paste0("x", paste(charToRaw(enc2utf8(t)), collapse = ""))
for (.what in names(FRAMES)) {
  .frame <- FRAMES[[.what]]
  for (.n in names(.frame)) {
    .x <- .frame[[.n]]
    .cells <- if (is.character(.x)) vapply(.x, .hex, "") else sprintf("%.17g", as.numeric(.x))
    cat(.what, .hex(.n), if (is.character(.x)) "text" else "number", .cells, "\\n", file = "frames.txt", append = TRUE)
  }
}
"""


def r_frames(path):
    frames = {}
    for line in open(path, encoding="ascii"):
        what, name, kind, *cells = line.split()
        text = lambda h: bytes.fromhex(h[1:]).decode("utf-8")  # noqa: E731
        cells = [text(c) for c in cells] if kind == "text" else \
            [None if c in ("NA", "NaN") else float(c) for c in cells]
        frames.setdefault(what, []).append([text(name), kind, cells])
    return frames


def same_as_data(columns, what, values_from, level_column=None):
    """The frame's columns from `values_from` on are the table of .data."""
    got = [c[0] for c in columns[values_from:]]
    check(got == headers, f"{what}: columns {got!r}, not {headers!r}")
    for (name, kind, cells), want in zip(columns[values_from:], values):
        f32 = [None if c is None else struct.unpack("<f", struct.pack("<f", c))[0] for c in cells]
        check(kind == "number" and f32 == want, f"{what}: column {name!r} is {kind} {cells!r}, not {want!r}")
    if level_column is not None:
        name, kind, cells = columns[level_column]
        check(name == "level" and kind == "number" and cells == index,
              f"{what}: levels {name!r} {kind} {cells!r}, not {index!r}")


def same_texts(columns, names, want, what):
    by_name = {c[0]: c for c in columns}
    for n in names:
        got = by_name.get(n)
        check(got is not None and got[1] == "text" and got[2] == want[n],
              f"{what}: {n} {got!r}, not the texts {want[n]!r}")


with tempfile.TemporaryDirectory() as tmp:
    desc, path = os.path.join(tmp, "core.txt"), os.path.join(tmp, "core.kvx")
    open(desc, "wb").write(DIAGRAM)
    subprocess.run([KVXGEN, "--diagram", desc, "-o", path], check=True)
    for form, name in (("--csv", "core.csv"), ("--csv=long", "core-long.csv")):
        with open(os.path.join(tmp, name), "wb") as out:
            subprocess.run([KVXDUMP, form, path], check=True, stdout=out)

    d = kvx.read(path)
    headers = [str(c) for c in d.data.columns]
    values = [[None if math.isnan(v) else float(v) for v in d.data[c].tolist()] for c in d.data.columns]
    index = [None if math.isnan(v) else float(v) for v in d.data.index]
    level_names = [lv["name"] for lv in d.to_dict()["levels"]] + [""] * (len(index) - len(d.to_dict()["levels"]))
    long_texts = {c: [str(t) for t in d.long()[c]] for c in LONG_TEXTS}
    check(len(headers) == 11 and len(index) == 7, f"the fixture: {headers!r}, {index!r}")

    def all_frames(what, frames):
        same_as_data(frames["wide"], f"{what}, long to wide", 0)
        same_as_data(frames["table"], f"{what}, --csv", 2, level_column=0)
        same_texts(frames["table"], ["level_name"], {"level_name": level_names}, f"{what}, --csv")
        same_texts(frames["long"], LONG_TEXTS, long_texts, f"{what}, --csv=long")

    for locale in LOCALES:
        env = dict(os.environ, LC_ALL=locale, LANG=locale, PYTHONPATH="")
        env.pop("PYTHONIOENCODING", None)

        script = recipe("pandas") + 'FRAMES = [("long", long), ("wide", wide), ("table", table)]\n' + PANDAS_OUT
        r = subprocess.run([sys.executable, "-c", script], cwd=tmp, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        check(r.returncode == 0, f"pandas, {locale}: {r.stderr.decode('utf-8', 'replace')[-2000:]}")
        if r.returncode == 0:
            all_frames(f"pandas, {locale}", json.loads(r.stdout))

        script = recipe("R") + "FRAMES <- list(long = long, wide = wide, table = table)\n" + R_OUT
        open(os.path.join(tmp, "recipe.R"), "w", encoding="utf-8").write(script)
        if os.path.exists(os.path.join(tmp, "frames.txt")):
            os.remove(os.path.join(tmp, "frames.txt"))
        r = subprocess.run([RSCRIPT, "--vanilla", "recipe.R"], cwd=tmp, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        check(r.returncode == 0 and b"Warning" not in r.stdout,
              f"R, {locale}: {r.stdout.decode('utf-8', 'replace')[-2000:]}")
        if r.returncode == 0:
            all_frames(f"R, {locale}", r_frames(os.path.join(tmp, "frames.txt")))

        # The recipe that runs kvxdump itself, on the file and on the file cut
        # short (inside the last variable's data entries).
        script = recipe("R with kvxdump") + "FRAMES <- list(table = core)\n" + R_OUT
        env["PATH"] = os.path.dirname(os.path.abspath(KVXDUMP)) + os.pathsep + env.get("PATH", "")
        whole = open(path, "rb").read()
        for cut in (False, True):
            run_dir = os.path.join(tmp, "cut" if cut else "whole")
            shutil.rmtree(run_dir, ignore_errors=True)
            os.mkdir(run_dir)
            open(os.path.join(run_dir, "CORE.KVX"), "wb").write(whole[:-3] if cut else whole)
            open(os.path.join(run_dir, "recipe.R"), "w", encoding="utf-8").write(script)
            r = subprocess.run([RSCRIPT, "--vanilla", "recipe.R"], cwd=run_dir, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            said = r.stdout.decode("utf-8", "replace")[-2000:]
            if cut:
                check(r.returncode != 0 and not os.path.exists(os.path.join(run_dir, "frames.txt")),
                      f"R with kvxdump, {locale}: a cut file gives a table: {said}")
            else:
                check(r.returncode == 0 and "Warning" not in said, f"R with kvxdump, {locale}: {said}")
                if r.returncode == 0:
                    frames = r_frames(os.path.join(run_dir, "frames.txt"))
                    same_as_data(frames["table"], f"R with kvxdump, {locale}", 2, level_column=0)
                    same_texts(frames["table"], ["level_name"], {"level_name": level_names},
                               f"R with kvxdump, {locale}")

for f in failures[:40]:
    print(f)
print(f"{len(failures)} failures" if failures else "every recipe gives the table of kvx.read(path).data")
sys.exit(1 if failures else 0)
