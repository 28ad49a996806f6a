#!/usr/bin/env python3
"""kvxplot's SVG read back by a real XML parser and rendered by rsvg-convert.

Files are written by kvxgen (from a description of known values, or its
generated contents of every version); what the SVG draws is checked against
those values through the scales the drawing states, and the clustering against
a direct implementation here.

Usage: plot_test.py KVXPLOT KVXGEN KVXDUMP SAMPLES_DIR
"""
import csv
import io
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

KVXPLOT, KVXGEN, KVXDUMP, SAMPLES = sys.argv[1:5]
del sys.argv[1:5]
SVG = "{http://www.w3.org/2000/svg}"
SAMPLE = os.path.join(SAMPLES, "SAMPLE.KVX")
# The command that made samples/SAMPLE.svg (samples/README.md).
SAMPLE_OPTIONS = ["--italic", "--dendrogram"]

# Advance widths of the characters 0x20 to 0x7E in thousandths of an em: the
# font's metrics, by which no two texts may overlap.
ASCII_WIDTHS = [
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
]


def text_width(s, size):
    w = 0
    for ch in s:
        c = ord(ch)
        w += ASCII_WIDTHS[c - 32] if 32 <= c < 127 else (778 if c < 0x800 else 1000)
    return w / 1000 * size


def run(args, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    return subprocess.run(args, stderr=subprocess.PIPE, **kw)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kvxplot-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def diagram(self, description, name="d.kvx"):
        desc = self.path(name + ".txt")
        with open(desc, "w", encoding="latin-1") as f:
            f.write(description)
        out = self.path(name)
        r = run([KVXGEN, "--diagram", desc, "-o", out])
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def plot(self, kvx, *options, status=0):
        r = run([KVXPLOT, *options, kvx])
        self.assertEqual(r.returncode, status, r.stderr.decode(errors="replace"))
        return r.stdout

    def parsed(self, svg):
        root = ET.fromstring(svg)
        self.assertEqual(root.tag, SVG + "svg")
        return root

    def render(self, svg):
        f = self.path("r.svg")
        with open(f, "wb") as o:
            o.write(svg)
        r = run(["rsvg-convert", "-o", self.path("r.png"), f])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")


def group(root, gid):
    for g in root.iter(SVG + "g"):
        if g.get("id") == gid:
            return g
    return None


PATH_TOKEN = re.compile(r"[MmLlHhVvZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def numbers(d):
    """A path's commands, each as its absolute letter and the absolute point the pen is at after it."""
    out = []
    x = y = start_x = start_y = 0.0
    tokens = PATH_TOKEN.findall(d)
    assert "".join(tokens) == d.replace(" ", "").replace(",", ""), "not path data: %r" % d
    i, cmd = 0, None
    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                x, y = start_x, start_y
                out.append(("Z", (x, y)))
                continue
        take = 2 if cmd in "MmLl" else 1
        vals = [float(v) for v in tokens[i:i + take]]
        i += take
        rel = cmd.islower()
        if cmd in "MmLl":
            x, y = (x + vals[0], y + vals[1]) if rel else (vals[0], vals[1])
        elif cmd in "Hh":
            x = x + vals[0] if rel else vals[0]
        else:
            y = y + vals[0] if rel else vals[0]
        out.append((cmd.upper(), (x, y)))
        if cmd in "Mm":
            start_x, start_y = x, y
            cmd = "l" if rel else "L"  # pairs after a move's first are lines
    return out


class Scales:
    def __init__(self, root):
        axis = group(root, "depth-axis")
        self.top = float(axis.get("data-top"))
        self.y_top = float(axis.get("data-y-top"))
        self.per = float(axis.get("data-mm-per-unit"))

    def y(self, depth):
        return self.y_top + (depth - self.top) * self.per


def panel_scale(g):
    x, w = float(g.get("data-x")), float(g.get("data-width"))
    lo, hi = float(g.get("data-low")), float(g.get("data-high"))
    return lambda v: x + (min(max(v, lo), hi) - lo) / (hi - lo) * w


def silhouettes(g):
    """The vertices of each filled run: the path without its two ends on the axis."""
    runs = []
    for p in g.iter(SVG + "path"):
        if p.get("class") != "sil":
            continue
        pairs = [point for cmd, point in numbers(p.get("d")) if cmd != "Z"]
        runs.append(pairs[1:-1])
    return runs


# --- what the file says, where the format gives it a meaning -----------------

GEOMETRY = """\
heading Known values
footer the footer line
ylabel Depth (cm)
level 0 L0
level 10 L10
level 20 L20
level 30 L30
level 40 L40
var BET Betula
values 10 20 - 42 0.3r
label %
var OWN Charcoal
values 150 80 20 200 10
axis 0 400
var NEG Delta
values -3 4 -1 2 0
var NONAME
values 1 2 3 4 5
zone 15
zone 35
zone 1000
date 4 8 100 BP
lith 0 25 1
lith 25 40 2
key 1 Clay
key 2 Peat
group BET OWN Two of them
"""


class Geometry(Scratch):
    def setUp(self):
        super().setUp()
        self.svg = self.plot(self.diagram(GEOMETRY))
        self.root = self.parsed(self.svg)
        self.s = Scales(self.root)

    def test_depth_axis_is_150_mm_long_from_the_top_level_down(self):
        self.assertAlmostEqual(self.s.per * 40, 150, places=6)
        self.assertEqual(self.s.top, 0)

    def test_vertices_at_their_values_and_levels_and_a_null_entry_is_a_gap(self):
        cases = {  # panel: its runs of (value, level)
            "variable-1": [[(10, 0), (20, 10)], [(42, 30), (0.3, 40)]],
            "variable-2": [[(150, 0), (80, 10), (20, 20), (200, 30), (10, 40)]],
        }
        for gid, expected in cases.items():
            with self.subTest(gid):
                g = group(self.root, gid)
                x = panel_scale(g)
                runs = silhouettes(g)
                self.assertEqual(len(runs), len(expected))
                for got, want in zip(runs, expected):
                    self.assertEqual(len(got), len(want))
                    for (gx, gy), (v, d) in zip(got, want):
                        self.assertAlmostEqual(gx, x(v), delta=0.01)
                        self.assertAlmostEqual(gy, self.s.y(d), delta=0.01)

    def test_panel_widths(self):
        cases = [  # panel, scale, low, high, width in mm
            ("variable-1", "percentage", 0, 45, 22.5),  # largest 42 -> 45 %, 0.5 mm per %
            ("variable-2", "own", 0, 400, 30),  # its axis is not automatic
            ("variable-3", "own", -3, 4, 30),  # negative values: a scale of its own, 0 on it
        ]
        for gid, scale, lo, hi, width in cases:
            with self.subTest(gid):
                g = group(self.root, gid)
                self.assertEqual(g.get("data-scale"), scale)
                self.assertEqual((float(g.get("data-low")), float(g.get("data-high"))), (lo, hi))
                self.assertAlmostEqual(float(g.get("data-width")), width, places=2)

    def test_the_rare_entry_is_a_plus(self):
        g = group(self.root, "variable-1")
        rare = [p for p in g.iter(SVG + "path") if p.get("class") == "rare"]
        self.assertEqual(len(rare), 1)
        # Each vertex of the path is a mark: one, at the rare entry's level.
        marks = {point for _, point in numbers(rare[0].get("d"))}
        self.assertEqual(len(marks), 1)
        (mx, my), = marks
        self.assertAlmostEqual(my, self.s.y(40), delta=0.01)
        self.assertAlmostEqual(mx, panel_scale(g)(0.3) + 1.2, delta=0.01)
        # Marked with a +: strokes across and along the depth axis, centred on the vertex.
        style = self.root.find(SVG + "style").text
        rule = [line for line in style.splitlines() if line.startswith(".rare ")][0]
        for where in ("start", "mid", "end"):
            self.assertIn("marker-%s: url(#rare)" % where, rule)
        marker = [m for m in self.root.iter(SVG + "marker") if m.get("id") == "rare"][0]
        self.assertEqual(marker.get("markerUnits"), "userSpaceOnUse")
        (_, (hx, hy)), (_, (hx2, _)), (_, (vx, vy)), (_, (_, vy2)) = numbers(marker.find(SVG + "path").get("d"))
        for centred in (hx + hx2, hy, vx, vy + vy2):
            self.assertAlmostEqual(centred, 0, places=9)
        self.assertGreater(hx2 - hx, 0.5)
        self.assertGreater(vy2 - vy, 0.5)

    def test_zone_lines_at_their_depths_across_all_panels(self):
        panels = [group(self.root, "variable-%d" % i) for i in (1, 2, 3)]
        right = max(float(p.get("data-x")) + float(p.get("data-width")) for p in panels)
        left = min(float(p.get("data-x")) for p in panels)
        for i, depth in ((1, 15), (2, 35)):
            g = group(self.root, "zone-%d" % i)
            (_, (x0, y0)), (_, (x1, y1)) = numbers(g.find(SVG + "path").get("d"))
            self.assertEqual(y1, y0)
            self.assertAlmostEqual(y0, self.s.y(depth), delta=0.01)
            self.assertLessEqual(x0, left)
            self.assertGreaterEqual(x1, right)
        self.assertIsNone(group(self.root, "zone-3"), "a zone below the levels is not drawn")

    def test_dates_and_lithology_boxes_at_their_depths(self):
        date = group(self.root, "dates").find(SVG + "path")
        (_, (x, y)), _ = numbers(date.get("d"))
        self.assertAlmostEqual(y, self.s.y(6), delta=0.01)
        boxes = group(self.root, "lithology").findall(SVG + "rect")
        self.assertEqual([b.get("data-code") for b in boxes], ["1", "2"])
        for b, (top, bottom) in zip(boxes, ((0, 25), (25, 40))):
            self.assertAlmostEqual(float(b.get("y")), self.s.y(top), delta=0.01)
            self.assertAlmostEqual(float(b.get("y")) + float(b.get("height")), self.s.y(bottom), delta=0.01)

    def test_texts_of_the_file_are_drawn(self):
        titles = [group(self.root, "variable-%d" % i).find(SVG + "title").text for i in (1, 4)]
        self.assertEqual(titles, ["BET Betula", "NONAME"])
        texts = [t.text for t in self.root.iter(SVG + "text")]
        for s in ("Known values", "the footer line", "Depth (cm)", "Betula", "Charcoal", "100 BP", "Clay",
                  "Peat", "Two of them", "L10", "NONAME"):
            self.assertIn(s, texts)


def text_boxes(root):
    """Every text's box on the page by the glyph table, with its text."""
    sizes, anchors = {}, {}
    style = root.find(SVG + "style").text
    for line in style.splitlines():
        if line.startswith(".") and "font-size" in line:
            cls = line[1:line.index(" ")]
            sizes[cls] = float(line.split("font-size:")[1].split("px")[0])
            if "text-anchor:" in line:
                anchors[cls] = line.split("text-anchor:")[1].split(";")[0].strip()
    boxes = []
    for t in root.iter(SVG + "text"):
        cls = t.get("class").split()[0]
        size = sizes[cls]
        w = text_width(t.text or "", size) * 1.1
        anchor = anchors.get(cls, "start")
        shift = {"start": 0, "middle": w / 2, "end": w}[anchor]
        if t.get("transform"):
            tx, ty = (float(v) for v in t.get("transform").split("(")[1].split(")")[0].split(","))
            # Rotated to read upwards: the baseline runs up from (tx, ty).
            boxes.append((t.text, tx - 0.75 * size, ty - w + shift, tx + 0.25 * size, ty + shift))
        else:
            x, y = float(t.get("x")), float(t.get("y"))
            boxes.append((t.text, x - shift, y - 0.75 * size, x - shift + w, y + 0.25 * size))
    return boxes


class Layout(Scratch):
    def assert_texts_apart_and_on_the_page(self, root):
        vb = [float(v) for v in root.get("viewBox").split()]
        boxes = text_boxes(root)
        for i, a in enumerate(boxes):
            self.assertGreaterEqual(a[1], vb[0] - 0.01, a)
            self.assertLessEqual(a[3], vb[2] + 0.01, a)
            self.assertGreaterEqual(a[2], vb[1] - 0.01, a)
            self.assertLessEqual(a[4], vb[3] + 0.01, a)
            for b in boxes[i + 1:]:
                apart = a[3] <= b[1] or b[3] <= a[1] or a[4] <= b[2] or b[4] <= a[2]
                self.assertTrue(apart, "%r overlaps %r" % (a, b))

    def test_a_hundred_variables_on_one_page(self):
        rnd = random.Random(20)
        lines = ["heading A hundred variables"]
        lines += ["level %d S%d" % (d, d) for d in range(0, 200, 5)]
        for v in range(100):
            lines.append("var V%d %s" % (v, rnd.choice(["Pinus sylvestris", "Betula", "Charcoal particles"])))
            top = rnd.choice([3, 40, 100, 1000])
            lines.append("values " + " ".join("%.2f" % rnd.uniform(0, top) for _ in range(40)))
            lines.append("label %")
        lines.append("group V0 V49 First half")
        lines.append("group V50 V99 Second half")
        root = self.parsed(self.plot(self.diagram("\n".join(lines) + "\n"), "--italic", "--dendrogram"))
        panels = [g for g in root.iter(SVG + "g") if (g.get("id") or "").startswith("variable-")]
        self.assertEqual(len(panels), 100)
        width = float(root.get("viewBox").split()[2])
        last = max(float(g.get("data-x")) + float(g.get("data-width")) for g in panels)
        self.assertLess(last, width)
        self.assert_texts_apart_and_on_the_page(root)

    def test_the_sample_has_no_text_over_another(self):
        self.assert_texts_apart_and_on_the_page(self.parsed(self.plot(SAMPLE, *SAMPLE_OPTIONS)))

    def test_many_noisy_panels_keep_their_curves_within_the_budget(self):
        # 200 variables of 2000 levels each, noise: at rows of 0.1 mm each
        # panel would take about 2700 vertices; its share is 100000 / 200.
        rnd = random.Random(5)
        depths = range(2000)
        lines = ["level %d" % d for d in depths]
        table = []
        for v in range(200):
            values = [round(rnd.uniform(0, 99), 1) for _ in depths]
            values[rnd.randrange(len(values))] = 99.9  # each panel's largest value, somewhere
            table.append(values)
            lines += ["var V%d" % v, "values " + " ".join("%.1f" % x + ("r" if x < 2 else "") for x in values)]
            lines += ["exag"] if v % 2 else []
        root = self.parsed(self.plot(self.diagram("\n".join(lines) + "\n")))
        s = Scales(root)
        total = 0
        for v, values in enumerate(table):
            g = group(root, "variable-%d" % (v + 1))
            x = panel_scale(g)
            paths = [p for p in g.iter(SVG + "path") if p.get("class") in ("sil", "exag", "rare")]
            cost = sum(len(numbers(p.get("d"))) for p in paths)
            self.assertLessEqual(cost, 100000 // 200, v)
            total += cost
            sil = [point for run in silhouettes(g) for point in run]
            self.assertGreater(len(sil), 50, v)
            for vx, vy in sil:  # every vertex is an entry, at its value and level
                d = round((vy - s.y_top) / s.per + s.top)
                self.assertAlmostEqual(vy, s.y(d), delta=0.01)
                self.assertAlmostEqual(vx, x(values[d]), delta=0.01, msg=(v, d))
            # The largest value is kept, however tall the rows.
            self.assertAlmostEqual(max(vx for vx, _ in sil), x(99.9), delta=0.01)
        self.assertLessEqual(total, 100000)

    def test_beyond_a_thousand_panels_the_code_and_name_are_in_attributes_only(self):
        for count, titled in ((1000, True), (1001, False)):
            with self.subTest(count=count):
                lines = ["level 0", "level 1"]
                for v in range(count):
                    lines += ["var C%d Name %d" % (v, v), "values 1 2"]
                root = self.parsed(self.plot(self.diagram("\n".join(lines) + "\n")))
                g = group(root, "variable-%d" % count)
                last = count - 1
                self.assertEqual((g.get("data-code"), g.get("data-name")), ("C%d" % last, "Name %d" % last))
                self.assertIn("Name %d" % last, [t.text for t in g.iter(SVG + "text")])
                self.assertEqual(len(list(root.iter(SVG + "title"))), count if titled else 0)

    def test_a_page_of_a_given_size(self):
        root = self.parsed(self.plot(SAMPLE, "--width=200", "--height=150"))
        self.assertEqual(root.get("viewBox"), "0 0 200 150")
        self.assert_texts_apart_and_on_the_page(root)


# --- the clustering ----------------------------------------------------------

def dispersion(rows):
    """The within-cluster sum of squares of a cluster of rows."""
    n = len(rows)
    means = [sum(col) / n for col in zip(*rows)]
    return sum((x - m) ** 2 for r in rows for x, m in zip(r, means))


def direct_clustering(rows):
    """Merge, step by step, the neighbouring pair that leaves the least total dispersion."""
    clusters = [[i] for i in range(len(rows))]
    merges = []
    while len(clusters) > 1:
        best = None
        for i in range(len(clusters) - 1):
            trial = clusters[:i] + [clusters[i] + clusters[i + 1]] + clusters[i + 2:]
            total = sum(dispersion([rows[k] for k in c]) for c in trial)
            if best is None or total < best[0]:
                best = (total, i)
        total, i = best
        a, b = clusters[i], clusters[i + 1]
        merges.append((a[0], b[0], b[-1] + 1, total))
        clusters[i:i + 2] = [a + b]
    return merges


def f32(x):
    """The single-precision float the file holds for x."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Clustering(Scratch):
    def merges(self, root):
        g = group(root, "dendrogram")
        return [(int(p.get("data-first")), int(p.get("data-middle")), int(p.get("data-last")),
                 float(p.get("data-dispersion"))) for p in g.iter(SVG + "path") if p.get("data-first")]

    def assert_same(self, got, want):
        self.assertEqual([m[:3] for m in got], [m[:3] for m in want])
        for g, w in zip(got, want):
            self.assertAlmostEqual(g[3], w[3], delta=1e-9 * max(1, abs(w[3])))

    def test_the_sample(self):
        csv = run([KVXDUMP, "--csv", SAMPLE]).stdout.decode().splitlines()
        rows = []
        for line in csv[1:]:
            cells = line.split(",")
            rows.append((float(cells[0]), [f32(float(c)) if c else 0.0 for c in cells[2:]]))
        rows.sort(key=lambda r: r[0])
        root = self.parsed(self.plot(SAMPLE, "--dendrogram"))
        self.assert_same(self.merges(root), direct_clustering([r[1] for r in rows]))

    def test_random_data_with_levels_out_of_order(self):
        rnd = random.Random(7)
        depths = list(range(0, 25 * 4, 4))
        rnd.shuffle(depths)
        lines = ["level %d" % d for d in depths]
        table = [[round(rnd.uniform(0, 50), 1) for _ in depths] for _ in range(6)]
        for v, values in enumerate(table):
            lines += ["var V%d" % v, "values " + " ".join("%.1f" % x + ("r" if x < 2 else "") for x in values)]
        root = self.parsed(self.plot(self.diagram("\n".join(lines) + "\n"), "--dendrogram"))
        order = sorted(range(len(depths)), key=lambda i: depths[i])
        rows = [[f32(table[v][i]) for v in range(len(table))] for i in order]
        self.assert_same(self.merges(root), direct_clustering(rows))

    def test_too_many_levels_are_drawn_without_a_tree_and_said_so(self):
        lines = ["level %d" % d for d in range(10001)] + ["var A A", "values " + "1 " * 10001]
        r = run([KVXPLOT, "--dendrogram", self.diagram("\n".join(lines) + "\n")])
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"no dendrogram", r.stderr)
        root = self.parsed(r.stdout)
        self.assertIsNone(group(root, "dendrogram"))
        self.assertIsNotNone(group(root, "variable-1"))


# --- the shipped sample -----------------------------------------------------

TAXA = [("BETU", "Betula"), ("PINU", "Pinus"), ("ULMU", "Ulmus"), ("QUER", "Quercus"), ("ALNU", "Alnus"),
        ("CORY", "Corylus"), ("FRAX", "Fraxinus"), ("PICE", "Picea"), ("SALI", "Salix"), ("POAC", "Poaceae"),
        ("CYPE", "Cyperaceae"), ("ARTE", "Artemisia"), ("CALL", "Calluna")]


class Sample(Scratch):
    def test_the_sample_is_what_kvxgen_demo_writes(self):
        out = self.path("demo.kvx")
        self.assertEqual(run([KVXGEN, "--demo", "-o", out]).returncode, 0)
        with open(out, "rb") as a, open(SAMPLE, "rb") as b:
            self.assertEqual(a.read(), b.read(), "make it again: kvxgen --demo -o samples/SAMPLE.KVX")

    def test_a_pollen_diagram_of_a_lake_core(self):
        with open(SAMPLE, "rb") as f:
            self.assertEqual(f.read(8), b"kvx 1.21")
        rows = list(csv.DictReader(io.StringIO(run([KVXDUMP, "--csv=long", SAMPLE]).stdout.decode())))
        taxa = []
        for r in rows:
            if (r["code"], r["name"]) not in taxa:
                taxa.append((r["code"], r["name"]))
        self.assertEqual(taxa, TAXA)
        levels = sorted({(float(r["level"]), r["level_name"]) for r in rows})
        self.assertEqual(levels, [(d, "TM2-%03d" % d) for d in range(0, 400, 10)])
        nulls = [r for r in rows if r["null"] == "1"]
        self.assertTrue(0 < len(nulls) < 10)
        for depth, _ in levels:
            values = [float(r["value"]) for r in rows if float(r["level"]) == depth and r["null"] == "0"]
            self.assertEqual(len(values) + sum(float(r["level"]) == depth for r in nulls), 13)
            self.assertAlmostEqual(sum(values), 100, delta=1e-3)
        for r in rows:
            if r["null"] == "0":
                self.assertEqual(r["rare"] == "1", float(r["value"]) < 0.5, r)
        # A late-glacial to Holocene succession: herbs at the bottom, trees above.
        at = {(float(r["level"]), r["code"]): float(r["value"] or 0) for r in rows}
        peak = {code: max(range(0, 400, 10), key=lambda d: at[(d, code)]) for code, _ in TAXA}
        self.assertGreater(peak["ARTE"], peak["BETU"])
        self.assertGreater(peak["BETU"], peak["PINU"])
        self.assertGreater(peak["PINU"], peak["CORY"])
        self.assertGreater(peak["CORY"], peak["ALNU"])
        self.assertLess(peak["CALL"], 50)
        root = self.parsed(self.plot(SAMPLE))
        texts = [t.text for t in root.iter(SVG + "text")]
        for label in ("Trees and shrubs", "Herbs", "Clay", "Gyttja", "Peat", "TM-1", "TM-2", "TM-3", "TM-4"):
            self.assertIn(label, texts)
        self.assertEqual(len(group(root, "dates").findall(SVG + "path")), 3)
        self.assertEqual([b.get("data-code") for b in group(root, "lithology").findall(SVG + "rect")],
                         ["3", "2", "1"])
        boundaries = [g for g in root.iter(SVG + "g") if (g.get("id") or "")[5:].isdigit()]
        self.assertEqual([float(g.get("data-depth")) for g in boundaries], [95, 215, 315])


# --- files unlike the sample ---------------------------------------------------

def panels_of(root):
    return [g for g in root.iter(SVG + "g") if (g.get("id") or "").startswith("variable-")]


def all_text(t):
    return "".join(t.itertext())


def italic_parts(t):
    """The italic stretches of a text: the whole of one of class taxon, else its taxon spans."""
    if "taxon" in t.get("class").split():
        return [all_text(t)]
    return [s.text for s in t.iter(SVG + "tspan") if s.get("class") == "taxon"]


def name_text(g):
    return [t for t in g.iter(SVG + "text") if t.get("class").split()[0] == "name"][0]


def axis_ticks(g, bottom):
    """The x positions of a panel's tick marks: the strokes down from its axis line."""
    path = [p for p in g.iter(SVG + "path") if p.get("class") == "axis"][0]
    pts = numbers(path.get("d"))
    return sorted(x for (c0, (x, y)), (c1, (x1, y1)) in zip(pts, pts[1:])
                  if c0 == "M" and c1 == "V" and abs(y - bottom) < 0.01 and y1 > y)


def tick_labels(g):
    return [t for t in g.iter(SVG + "text") if t.get("class").startswith("tick")]


class CutFiles(Scratch):
    def test_the_picture_says_where_the_file_ends_and_draws_no_tree(self):
        with open(SAMPLE, "rb") as f:
            whole = f.read()
        f = self.path("cut.kvx")
        for size in (2000, 7000, 9000, len(whole) - 200, len(whole) - 1):
            for options in ((), ("--dendrogram",), ("--zones=auto",)):
                with self.subTest(size=size, options=options):
                    with open(f, "wb") as o:
                        o.write(whole[:size])
                    r = run([KVXPLOT, *options, f])
                    self.assertEqual(r.returncode, 1)
                    root = self.parsed(r.stdout)
                    note = [all_text(t) for t in group(root, "warning").iter(SVG + "text")]
                    # The words of the message, in the picture.
                    where = r.stderr.decode().splitlines()[1][len("The file "):]
                    self.assertIn("This file is incomplete: it " + where, " ".join(note))
                    self.assertTrue(" ".join(note).split(". ", 1)[1].startswith("Not drawn: "), note)
                    self.assertEqual("the dendrogram" in " ".join(note), bool(options))
                    self.assertIsNone(group(root, "dendrogram"))
                    self.assertIsNone(group(root, "zones-auto"))
                    # The panels drawn are those whose values the dump reads.
                    rows = csv.DictReader(io.StringIO(run([KVXDUMP, "--csv=long", f]).stdout.decode()))
                    codes = list(dict.fromkeys(r["code"] for r in rows))
                    self.assertEqual([g.get("data-code") for g in panels_of(root)], codes)

    def test_a_whole_file_has_no_note(self):
        root = self.parsed(self.plot(SAMPLE))
        self.assertIsNone(group(root, "warning"))


class ScaleChoice(Scratch):
    def test_silhouettes_fill_from_zero_and_zero_is_on_every_axis(self):
        cases = [  # values, low, high: the scale holds 0
            ([-1, -2.4, -0.5], -2.5, 0),
            ([-3, 4, -1, 2], -3, 4),
            ([200, 150, 120], 0, 200),
        ]
        lines = ["level 0", "level 10", "level 20", "level 30"]
        for k, (values, _, _) in enumerate(cases):
            lines += ["var V%d" % k, "values " + " ".join(map(str, values)), "label units"]
        root = self.parsed(self.plot(self.diagram("\n".join(lines) + "\n")))
        for k, (values, lo, hi) in enumerate(cases):
            with self.subTest(values=values):
                g = group(root, "variable-%d" % (k + 1))
                self.assertEqual((float(g.get("data-low")), float(g.get("data-high"))), (lo, hi))
                x = panel_scale(g)
                sil = [p for p in g.iter(SVG + "path") if p.get("class") == "sil"][0]
                pts = [pt for c, pt in numbers(sil.get("d")) if c != "Z"]
                # From 0 at the first level to 0 at the last, through every value.
                self.assertAlmostEqual(pts[0][0], x(0), delta=0.01)
                self.assertAlmostEqual(pts[-1][0], x(0), delta=0.01)
                self.assertEqual([round(px, 2) for px, _ in pts[1:-1]], [round(x(v), 2) for v in values])
                widest = max(pts, key=lambda p: abs(p[0] - x(0)))
                self.assertAlmostEqual(widest[0], x(max(values, key=abs)), delta=0.01)

    def test_each_variable_on_a_scale_that_shows_it(self):
        cases = [  # name, label, values, in a group, the scale
            ("Density", "g/cm3", [0.2, 1.1, 1.8, 0.9], None, "own"),
            ("Charcoal", "particles/cm2", [0, 3, 1.5, 2.2], None, "own"),
            ("Tiny", "", [1e-30, 5e-30, 3e-30, 2e-30], None, "own"),
            ("Betula", "%", [10, 40, 20, 5], None, "percentage"),
            ("Counted", "%", [10, 150, 20, 5], None, "own"),
            ("Pinus", "", [10, 40, 20, 5], None, "percentage"),
            ("Grouped", "", [0.5, 2, 1.5, 1], "PCT", "percentage"),
            ("Measured", "", [0.5, 2, 1.5, 1], "CM", "own"),
        ]
        lines = ["level %d" % d for d in range(4)]
        for k, (name, label, values, grouped, _) in enumerate(cases):
            lines += ["var V%d %s" % (k, name), "values " + " ".join(map(str, values))]
            lines += ["label " + label] if label else []
            # Beside it in its group, a variable whose label says what the group holds.
            if grouped:
                lines += ["var %s Other" % grouped, "values 1 2 3 4", "label " + ("%" if grouped == "PCT" else "cm"),
                          "group V%d %s A group" % (k, grouped)]
        root = self.parsed(self.plot(self.diagram("\n".join(lines) + "\n")))
        by_code = {g.get("data-code"): g for g in panels_of(root)}
        for k, (name, _, values, _, scale) in enumerate(cases):
            with self.subTest(name):
                g = by_code["V%d" % k]
                self.assertEqual(g.get("data-scale"), scale)
                if scale == "own":
                    lo, hi = float(g.get("data-low")), float(g.get("data-high"))
                    self.assertGreaterEqual(float(g.get("data-width")), 25)
                    self.assertGreaterEqual((max(values) - min(values)) / (hi - lo), 0.6)


class FewLevels(Scratch):
    def test_one_level_is_a_bar_on_an_axis_around_its_value(self):
        for style in ("area", "line"):
            with self.subTest(style=style):
                root = self.parsed(self.plot(self.diagram("level 120 L\nvar A Alnus\nvalues 30\n"),
                                             "--style=" + style))
                axis = group(root, "depth-axis")
                top, bottom = float(axis.get("data-top")), float(axis.get("data-bottom"))
                self.assertLess(top, 120)
                self.assertGreater(bottom, 120)
                self.assertLessEqual(bottom - top, 10)
                g = group(root, "variable-1")
                sil = [p for p in g.iter(SVG + "path") if p.get("class") == "sil"]
                self.assertEqual(len(sil), 1)
                pts = [pt for c, pt in numbers(sil[0].get("d"))]
                xs, ys = [p[0] for p in pts], [p[1] for p in pts]
                self.assertAlmostEqual(max(xs) - min(xs), panel_scale(g)(30) - panel_scale(g)(0), delta=0.01)
                self.assertGreaterEqual(max(ys) - min(ys), 0.5)
                self.assertAlmostEqual((max(ys) + min(ys)) / 2, Scales_y(root, 120), delta=0.01)

    def test_no_levels_is_said_and_no_axis_invented(self):
        root = self.parsed(self.plot(self.diagram("var A Alnus\nvar B Betula\n")))
        note = [all_text(t) for t in group(root, "warning").iter(SVG + "text")]
        self.assertEqual(note, ["The file holds no levels: there are no values to draw."])
        self.assertIsNone(group(root, "depth-axis"))
        self.assertEqual([t for t in root.iter(SVG + "text") if t.get("class").startswith("tick")], [])
        self.assertEqual(len(panels_of(root)), 2)


def Scales_y(root, depth):
    axis = group(root, "depth-axis")
    return float(axis.get("data-y-top")) + (depth - float(axis.get("data-top"))) * float(axis.get("data-mm-per-unit"))


class PageSizes(Scratch):
    def test_sizes_are_met_within_a_millimetre_or_refused(self):
        cases = [  # options, the page's width and height, or None: refused
            (["--width=297"], (297, None)),
            (["--width=200", "--height=150"], (200, 150)),
            (["--width=210"], (210, None)),
            (["--width=120"], None),
            (["--width=600", "--height=400"], (600, 400)),
            (["--height=80"], (None, 80)),
            (["--width=50"], None),
            (["--height=1"], None),
            (["--width=60", "--height=30"], None),
        ]
        for options, size in cases:
            with self.subTest(options=options):
                r = run([KVXPLOT, *options, SAMPLE])
                if size is None:
                    self.assertEqual((r.returncode, r.stdout), (1, b""))
                    self.assertRegex(r.stderr.decode(), r"^kvxplot: the diagram does not fit a page \d+ mm (wide|high): ")
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                root = self.parsed(r.stdout)
                vb = [float(v) for v in root.get("viewBox").split()]
                w, h = size
                if w is not None:
                    self.assertAlmostEqual(vb[2], w, delta=1)
                    # Filled: the last column ends near the right margin.
                    right = max(b[3] for b in text_boxes(root))
                    self.assertGreater(right, w - 20)
                if h is not None:
                    self.assertAlmostEqual(vb[3], h, delta=1)
                Layout.assert_texts_apart_and_on_the_page(self, root)


class Names(Scratch):
    # name, its italic parts by the guess
    GUESSES = [
        ("Betula", ["Betula"]),
        ("Quercus robur", ["Quercus robur"]),
        ("Corylus/Myrica", ["Corylus", "Myrica"]),
        ("Cerealia-type", ["Cerealia"]),
        ("Alnus glutinosa-type", ["Alnus glutinosa"]),
        ("Betula cf. nana", ["Betula", "nana"]),
        ("Poaceae", ["Poaceae"]),
        ("Plantago lanceolata", ["Plantago lanceolata"]),
        ("Salix", ["Salix"]),
        ("Acer", ["Acer"]),
        ("Abies", ["Abies"]),
        ("Chenopodiaceae/Amaranthaceae", ["Chenopodiaceae", "Amaranthaceae"]),
        ("Age", []),
        ("Charcoal", []),
        ("Pollen concentration", []),
        ("Loss on ignition", []),
        ("Sum trees", []),
        ("Trees", []),
        ("Unknown", []),
        ("Calcium", []),
        ("Total pollen", []),
        ("Magnetic susceptibility", []),
    ]

    def names_file(self):
        lines = ["level 0", "level 1"]
        for k, (name, _) in enumerate(self.GUESSES):
            lines += ["var C%d %s" % (k, name), "values 1 2"]
        return self.diagram("\n".join(lines) + "\n")

    def test_the_guess_italicises_scientific_names_only(self):
        root = self.parsed(self.plot(self.names_file(), "--italic"))
        for k, (name, parts) in enumerate(self.GUESSES):
            with self.subTest(name):
                t = name_text(group(root, "variable-%d" % (k + 1)))
                self.assertEqual(all_text(t), name)
                self.assertEqual(italic_parts(t), parts)

    def test_the_user_says_which_names_are_italic(self):
        f = self.names_file()
        cases = [  # options, names set wholly in italic among (Betula, Age, Charcoal)
            (["--italic"], ["Betula"]),
            (["--italic=C12,charcoal"], ["Age", "Charcoal"]),
            (["--italic", "--upright=Betula", "--italic=Age"], ["Age"]),
            (["--italic", "--upright=C0"], []),
            ([], []),
        ]
        for options, italic in cases:
            with self.subTest(options=options):
                root = self.parsed(self.plot(f, *options))
                got = [all_text(name_text(group(root, "variable-%d" % k))) for k in (1, 13, 14)
                       if italic_parts(name_text(group(root, "variable-%d" % k)))]
                self.assertEqual(got, italic)

    def test_a_long_name_is_shortened_and_kept_whole_in_the_attributes(self):
        def plot_top(long_name):
            lines = ["level 0", "level 1"]
            for k in range(121):
                lines += ["var V%d %s" % (k, long_name if k == 60 else "Betula"), "values 1 2"]
            root = self.parsed(self.plot(self.diagram("\n".join(lines) + "\n")))
            return root, float(group(root, "depth-axis").get("data-y-top"))
        name = "Very long name of a variable that nobody wants over a page"
        self.assertGreater(text_width(name, 3), 60)
        _, short = plot_top("Betula")
        long_root, long_top = plot_top(name)
        self.assertLessEqual(long_top - short, 53)
        g = group(long_root, "variable-61")
        self.assertEqual(g.get("data-name"), name)
        self.assertTrue(all_text(name_text(g)).endswith("\u2026"))


class NarrowPanels(Scratch):
    def test_every_panel_labels_its_zero_and_largest_tick_apart_from_its_neighbours(self):
        rnd = random.Random(3)
        lines = ["level %d" % d for d in range(20)]
        for v in range(40):
            top = rnd.choice([0.8, 3, 8, 12, 40, 95])
            lines += ["var V%d Taxon" % v, "values " + " ".join("%.2f" % rnd.uniform(0, top) for _ in range(20)),
                      "label %"]
        f = self.diagram("\n".join(lines) + "\n")
        for options in ((), ("--width=330",), ("--width=420",)):
            with self.subTest(options=options):
                r = run([KVXPLOT, *options, f])
                self.assertEqual(r.returncode, 0, r.stderr)
                root = self.parsed(r.stdout)
                bottom = Scales(root).y_top + 19 * Scales(root).per
                boxes = []
                for g in panels_of(root):
                    labels = [t.text for t in tick_labels(g)]
                    ticks = axis_ticks(g, bottom)
                    self.assertIn("0", labels)
                    lo, hi = float(g.get("data-low")), float(g.get("data-high"))
                    x = panel_scale(g)
                    largest = max(float(v) for v in labels)
                    # The largest label is the last tick's.
                    self.assertAlmostEqual(x(largest), ticks[-1], delta=0.02)
                    self.assertGreaterEqual(len(ticks), 2)
                    for a, b in zip(ticks, ticks[1:]):
                        self.assertGreaterEqual(b - a, 0.99)
                    boxes += [b for b in text_boxes(root) if b[0] is not None]
                row = sorted((b for b in text_boxes(root) if b[2] > bottom), key=lambda b: b[1])
                tick_row = [b for b in row if b[2] < bottom + 5 and re.fullmatch(r"-?[\d.e+-]+", b[0])]
                for a, b in zip(tick_row, tick_row[1:]):
                    self.assertGreater(b[1] - a[3], 0.3, (a, b))


# --- the clustering's choice of variables and the zones it supports ----------

def broken_stick_groups(merges):
    """The groups the broken-stick model supports, written from its definition."""
    heights = [m[3] for m in merges]
    n = len(heights)
    total = heights[-1]
    within = {k: (heights[n - k] if k <= n else 0.0) for k in range(1, n + 2)}
    groups = 1
    for k in range(2, n + 2):
        reduction = within[k - 1] - within[k]
        piece = total / n * sum(1.0 / j for j in range(k - 1, n + 1))
        if reduction <= piece:
            break
        groups = k
    return groups


class Zones(Scratch):
    def table(self, seed, blocks=3, noise=3):
        rnd = random.Random(seed)
        depths = list(range(0, 30 * 5, 5))
        # Stretches of distinct composition, with noise: from one stretch of
        # noise alone to five stretches beneath much noise.
        table = []
        for v in range(5):
            means = [rnd.uniform(5, 40) for _ in range(blocks)]
            table.append([round(max(0, means[min(blocks - 1, i * blocks // len(depths))] + rnd.gauss(0, noise)), 1)
                          for i in range(len(depths))])
        return depths, table

    def lines(self, depths, table, concentration=False):
        lines = ["level %d" % d for d in depths]
        for v, values in enumerate(table):
            lines += ["var V%d" % v, "values " + " ".join("%.1f" % x for x in values), "label %"]
        if concentration:
            lines += ["var CONC Pollen concentration",
                      "values " + " ".join("%.4g" % (2e10 * (1 + (i % 7) / 3)) for i in range(len(depths))),
                      "label grains/cm3"]
        return "\n".join(lines) + "\n"

    def merges(self, root):
        return Clustering.merges(None, root)

    def test_a_concentration_leaves_the_default_tree_alone(self):
        depths, table = self.table(11)
        plain = self.parsed(self.plot(self.diagram(self.lines(depths, table)), "--dendrogram"))
        with_conc = self.diagram(self.lines(depths, table, True), "c.kvx")
        root = self.parsed(self.plot(with_conc, "--dendrogram"))
        self.assertEqual(self.merges(root), self.merges(plain))
        self.assertEqual(group(root, "dendrogram").get("data-variables"), "V0 V1 V2 V3 V4")
        notes = [t.text for t in group(root, "notes").iter(SVG + "text")]
        self.assertIn("Dendrogram: CONISS of the 5 percentage variables.", notes)
        # Asked for, all of them; or those named.
        cases = [("--cluster=all", "V0 V1 V2 V3 V4 CONC"), ("--cluster=V1,pollen concentration", "V1 CONC")]
        for option, codes in cases:
            with self.subTest(option):
                other = self.parsed(self.plot(with_conc, "--dendrogram", option))
                self.assertEqual(group(other, "dendrogram").get("data-variables"), codes)
                self.assertNotEqual(self.merges(other), self.merges(root))

    def test_the_broken_stick_count_of_zones(self):
        for seed in range(20, 34):
            blocks, noise = 1 + seed % 5, [2, 5, 10][seed % 3]
            with self.subTest(seed=seed, blocks=blocks, noise=noise):
                depths, table = self.table(seed, blocks, noise)
                root = self.parsed(self.plot(self.diagram(self.lines(depths, table)), "--zones=auto"))
                rows = [[f32(table[v][i]) for v in range(len(table))] for i in range(len(depths))]
                merges = direct_clustering(rows)
                groups = broken_stick_groups(merges)
                g = group(root, "zones-auto")
                self.assertEqual(int(g.get("data-groups")), groups)
                # The boundaries: where the clusters left after n - groups merges begin.
                starts = sorted(m[1] for m in merges[len(merges) + 1 - groups:])
                got = [float(p.get("data-depth")) for p in g.iter(SVG + "path")]
                self.assertEqual(got, [(depths[s - 1] + depths[s]) / 2 for s in starts])
                # Drawn apart from the file's zones: not their class, not across the panels.
                for p in g.iter(SVG + "path"):
                    self.assertEqual(p.get("class"), "autozone")
                    (_, (x0, _)), _ = numbers(p.get("d"))
                    self.assertGreaterEqual(x0, max(float(v.get("data-x")) + float(v.get("data-width"))
                                                    for v in panels_of(root)))
                notes = [t.text for t in group(root, "notes").iter(SVG + "text")]
                self.assertIn("Broken stick: the data support %d zone%s" % (groups, "" if groups == 1 else "s"),
                              " ".join(notes))


class PrintReady(Scratch):
    def test_the_samples_pdf_holds_its_texts_as_text(self):
        pdf = self.path("sample.pdf")
        r = run(["rsvg-convert", "-f", "pdf", "-o", pdf, os.path.join(SAMPLES, "SAMPLE.svg")])
        self.assertEqual(r.returncode, 0, r.stderr)
        text = run(["pdftotext", pdf, "-"]).stdout.decode()
        for s in ("Lake Tarnmere, core TM-2: pollen percentage diagram", "Trees and shrubs", "Betula",
                  "Cyperaceae", "TM-3", "4870 \u00b1 60 BP", "Total sum of squares", "Gyttja"):
            self.assertIn(s, text)


# --- every version, the sample, hostile files ----------------------------------

VERSIONS = ["1.%d" % v for v in range(10, 27)]


class Renders(Scratch):
    def test_every_version_with_every_section(self):
        for version in VERSIONS:
            for style in ("area", "line", "bars"):
                with self.subTest(version=version, style=style):
                    f = self.path("v.kvx")
                    r = run([KVXGEN, "--version", version, "--all-sections", "-o", f])
                    self.assertEqual(r.returncode, 0)
                    svg = self.plot(f, "--style=" + style, "--dendrogram", "--italic")
                    self.parsed(svg)
                    self.render(svg)

    def test_the_sample_picture_in_the_repository_is_the_programs(self):
        svg = self.plot(SAMPLE, *SAMPLE_OPTIONS)
        with open(os.path.join(SAMPLES, "SAMPLE.svg"), "rb") as f:
            self.assertEqual(f.read(), svg, "make it again: kvxplot %s samples/SAMPLE.KVX -o samples/SAMPLE.svg"
                             % " ".join(SAMPLE_OPTIONS))
        self.parsed(svg)
        self.render(svg)

    def test_output_file_and_same_bytes_every_time(self):
        out = self.path("o.svg")
        r = run([KVXPLOT, *SAMPLE_OPTIONS, "-o", out, SAMPLE])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.plot(SAMPLE, *SAMPLE_OPTIONS))


class Hostile(Scratch):
    def dump(self, f):
        """The dump's exit status and message for the file."""
        r = run([KVXDUMP, "--csv=long", f])
        return r.returncode, r.stderr

    def test_refused_and_unreadable_files_draw_nothing_and_fail_as_the_dump(self):
        cases = {"empty": b"", "not a diagram": b"GIF89a\x00\x00\x00\x00", "too old": b"kvx file" + bytes(100),
                 "short header": b"kvx 1."}
        for name, data in cases.items():
            with self.subTest(name):
                f = self.path("h.kvx")
                with open(f, "wb") as o:
                    o.write(data)
                r = run([KVXPLOT, f])
                self.assertEqual((r.returncode, r.stderr), self.dump(f))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, b"")
                self.assertNotEqual(r.stderr, b"")
        for name in (self.path("missing.kvx"), self.dir):
            r = run([KVXPLOT, name])
            self.assertEqual((r.returncode, r.stdout), (1, b""))

    def test_a_cut_file_draws_what_it_holds_and_fails_as_the_dump(self):
        with open(SAMPLE, "rb") as f:
            whole = f.read()
        f = self.path("cut.kvx")
        for size in list(range(8, 40)) + list(range(40, len(whole), 173)) + [len(whole) - 1]:
            with self.subTest(size=size):
                with open(f, "wb") as o:
                    o.write(whole[:size])
                r = run([KVXPLOT, f])
                self.assertEqual((r.returncode, r.stderr), self.dump(f))
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"The file ends inside", r.stderr)
                self.parsed(r.stdout)

    def test_trailing_bytes_draw_the_diagram_and_fail(self):
        with open(SAMPLE, "rb") as f:
            whole = f.read()
        f = self.path("long.kvx")
        with open(f, "wb") as o:
            o.write(whole + b"\x00\x01")
        r = run([KVXPLOT, f])
        self.assertEqual((r.returncode, r.stderr), self.dump(f))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"2 bytes after its last section", r.stderr)
        self.parsed(r.stdout)

    def test_strange_values_draw_a_valid_picture(self):
        cases = {
            "not numbers": "level 0\nlevel 1\nlevel 2\nvar A A\nvalues nan inf -inf\n",
            "huge": "level 0\nlevel 1\nvar A A\nvalues 3e38 -3e38\nvar B B\nvalues 1e-38 0\n",
            "huge levels": "level -3e38\nlevel 3e38\nlevel nan\nvar A A\nvalues 1 2 3\n",
            "one level": "level 5\nvar A A\nvalues 50\n",
            "no levels": "var A A\nvalues 1 2\n",
            "more entries than levels": "level 1\nvar A A\nvalues 1 2 3 4\n",
            "empty names": "level 0 \nlevel 1\nvar A\nvalues 1 2\ngroup A Z\nkey 1\nlith 0 1 1\n",
            "levels out of order": "level 30\nlevel 10\nlevel 20\nvar A A\nvalues 1 2 3\n",
            "outside the levels": "level 0\nlevel 1\nvar A A\nvalues 1 2\nzone -5\nzone nan\n"
                                  "zonelabel 5 9 far\ndate -3 -2 d\nlith -1 9 -7\nkey -7 k\n",
            "markup in texts": "heading <b>&amp;\"x\"</b>\nlevel 0 <\nvar & ]]>\nvalues 1\n",
            "control bytes": "heading \x01\x02\x1b\x7f\xff\nlevel 0\nvar A \x0c\nvalues 1\n",
            "axis upside down": "level 0\nlevel 1\nvar A A\nvalues 1 2\naxis 5 -5\nvar B B\nvalues 1 2\naxis nan inf\n",
        }
        for name, body in cases.items():
            with self.subTest(name):
                f = self.diagram(body)
                for options in ((), ("--dendrogram", "--style=bars"), ("--width=80", "--height=60")):
                    svg = self.plot(f, *options)
                    self.parsed(svg)
                    self.render(svg)


class CommandLine(Scratch):
    def test_usage_errors(self):
        for args in ([], ["--style=pie", SAMPLE], ["--width=0", SAMPLE], ["--height=x", SAMPLE],
                     ["--exaggerate=-1", SAMPLE], ["--encoding=ebcdic", SAMPLE], [SAMPLE, SAMPLE], ["-o"]):
            with self.subTest(args=args):
                r = run([KVXPLOT, *args])
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertIn(b"Usage: kvxplot", r.stderr)

    def test_files_that_cannot_be_opened(self):
        # kvxdump's words and status, the cause named.
        for name, words in (("NONE.KVX", b"Cannot open file: no such file"), (".", b"Cannot open file: it is a directory")):
            with self.subTest(name):
                plot, dump = run([KVXPLOT, name], cwd=self.dir), run([KVXDUMP, name], cwd=self.dir)
                self.assertEqual((plot.returncode, plot.stdout, plot.stderr), (1, b"", dump.stderr))
                self.assertEqual(plot.stderr, b"\n" + name.encode() + b": " + words + b"\n")

    def test_the_picture_never_goes_over_a_diagram_file_or_the_input(self):
        # The input bears a name of no diagram file, so that only its identity
        # tells a link to it from another file.
        f = self.path("core.dat")
        shutil.copy(SAMPLE, f)
        shutil.copy(SAMPLE, self.path("other.kvx"))
        with open(SAMPLE, "rb") as s:
            damaged = b"kxv " + s.read()[4:]  # not even the beginning of a diagram file left
        with open(self.path("DAMAGED.KVX"), "wb") as o:
            o.write(damaged)
        shutil.copy(SAMPLE, self.path("data.bin"))
        os.symlink("core.dat", self.path("link.svg"))
        os.link(f, self.path("hard.svg"))
        cases = [("core.dat", b"is the file being drawn"), ("link.svg", b"is the file being drawn"),
                 ("hard.svg", b"is the file being drawn"), ("other.kvx", b"is a diagram file"),
                 ("DAMAGED.KVX", b"is a diagram file"), ("data.bin", b"is a diagram file")]
        for target, words in cases:
            with self.subTest(target):
                with open(self.path(target), "rb") as t:
                    before = t.read()
                r = run([KVXPLOT, "-o", self.path(target), f])
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertEqual(r.stderr, b"kvxplot: " + self.path(target).encode() + b" " + words +
                                 b": the SVG is not written over it\n")
                with open(self.path(target), "rb") as t:
                    self.assertEqual(t.read(), before)
        self.assertTrue(os.path.islink(self.path("link.svg")))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["DAMAGED.KVX", "core.dat", "data.bin", "hard.svg", "link.svg", "other.kvx"])

    def test_a_full_disk_leaves_the_old_picture(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs the superuser")
        disk = self.path("disk")
        os.mkdir(disk)
        if run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk]).returncode != 0:
            self.skipTest("this system does not let a test mount a file system")
        try:
            old = self.plot(SAMPLE)
            pic = os.path.join(disk, "pic.svg")
            with open(pic, "wb") as o:
                o.write(old)
            filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT)
            try:  # every block taken
                while os.write(filler, b"\0" * 4096) > 0:
                    pass
            except OSError:
                pass
            os.close(filler)
            r = run([KVXPLOT, *SAMPLE_OPTIONS, "-o", pic, SAMPLE])
            self.assertEqual((r.returncode, r.stdout), (1, b""))
            self.assertEqual(r.stderr, b"kvxplot: the SVG could not be written to " + pic.encode() +
                             b": no space left on device\n")
            with open(pic, "rb") as t:
                self.assertEqual(t.read(), old)
            self.assertEqual(sorted(os.listdir(disk)), ["filler", "pic.svg"])
        finally:
            run(["umount", disk])

    def test_closed_or_full_standard_output(self):
        for args in ([SAMPLE], ["--help"], ["--version"]):
            with self.subTest(args=args):
                closed = run([KVXPLOT, *args], stdout=subprocess.DEVNULL, preexec_fn=lambda: os.close(1))
                self.assertEqual((closed.returncode, closed.stderr), (1, b"kvxplot: standard output is closed\n"))
                with open("/dev/full", "wb") as full:
                    r = run([KVXPLOT, *args], stdout=full)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith(b"kvxplot: the "), r.stderr)
                self.assertTrue(r.stderr.endswith(b"could not be written: no space left on device\n"), r.stderr)
        # A device named by -o is written into, not replaced.
        r = run([KVXPLOT, "-o", "/dev/stdout", SAMPLE])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, self.plot(SAMPLE), b""))
        # With -o the product is the file: a closed standard output is no matter.
        out = self.path("o.svg")
        r = run([KVXPLOT, "-o", out, SAMPLE], stdout=subprocess.DEVNULL, preexec_fn=lambda: os.close(1))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.parsed(open(out, "rb").read())

    def test_encoding(self):
        # 0xF1 is the plus-minus sign in code page 437, n with a tilde in Latin-1.
        for encoding, text in (("cp437", "4870 \u00b1 60 BP"), ("latin1", "4870 \u00f1 60 BP"),
                               ("CP437", "4870 \u00b1 60 BP"), ("Latin1", "4870 \u00f1 60 BP")):
            root = self.parsed(self.plot(SAMPLE, "--encoding=" + encoding))
            self.assertIn(text, [t.text for t in root.iter(SVG + "text")])


if __name__ == "__main__":
    unittest.main(verbosity=1)
