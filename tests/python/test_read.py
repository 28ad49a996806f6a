"""kvx.read held against the generator's bytes and against kvxdump's output
for the same file: every version with every section, names that need
decoding and quoting, refusals and cut files."""
import io
import json
import math
import os
import struct
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree

import numpy
import pandas
import pytest

import kvx
from conftest import KVXGEN, KVXPLOT, dump, dump_json, f32, generate, versions

SVG_NS = "{http://www.w3.org/2000/svg}"

# Blocks longer than the levels, shorter, empty.
NLEVS = "6,2,0"


def same_f32(got, raw):
    return struct.pack("<f", got) == raw


@pytest.fixture(params=versions(kvx))
def every_section(request, tmp_path):
    return generate(str(tmp_path / "ALL.KVX"), "--version", request.param, "--all-sections", "--vars", "3",
                    "--levs", "4", "--nlevs", NLEVS, "--seed", "3")


def test_entries_at_the_generators_offsets(every_section):
    g = every_section
    d = kvx.read(g.path)
    blocks = g.blocks()
    rows = max(4, *(len(b) for b in blocks))
    assert d.values.shape == d.flags.shape == (rows, len(blocks))
    assert d.values.dtype == numpy.float32 and d.flags.dtype == numpy.uint8
    for v, block in enumerate(blocks):
        for r in range(rows):
            value, flag = d.values[r, v], d.flags[r, v]
            if r >= len(block):
                assert math.isnan(value) and flag == 0x01, (v, r)
                continue
            raw, expected_flag = block[r]
            assert flag == expected_flag, (v, r)
            if expected_flag & 0x01:
                assert math.isnan(value), (v, r)
            else:
                assert same_f32(value, raw), (v, r, value)
    levels = g.of("SAMPLES")
    assert [struct.pack("<f", x) for x in d.levels] == [g.expected[s.out_offset:s.out_offset + 4] for s in levels]
    assert [v.entries for v in d.variables] == [len(b) for b in blocks]
    assert d.complete


# The key of "layouts" for each record the generator writes, by its current
# layout: the first of its kind stands for the section; "in_blocks" those of
# the variable blocks, "later" a second section of the same layout.
LAYOUT_KEYS = {"KVN": "counts", "COLORS": "colour_table", "LINEWIDTH": "line_widths", "FONT": "font",
               "RARESPECIES": "rare_species_symbol", "DIAG_LIMITS": "diagram_limits",
               "LITHOPTIONS": "lithology_options", "GRAPHS": "graph_style", "XAXIS": "x_axis", "YAXIS": "y_axis",
               "KVVARS": "variables", "SAMPLES": "levels", "TEXT_BLOCK": "heading_lines",
               "DGROPTIONS": "dendrogram_options", "DENDROGRAM": "dendrogram_merges", "GROUP": "groups",
               "ZONEDEFAULT": "zone_defaults", "ZONE": "zones", "ZONEOPTIONS": "zone_label_options",
               "ZONE_LABELS": "zone_labels", "DATE_OPTIONS": "date_options", "DATES": "dates",
               "LITH": "lithology_boxes", "LITHKEY": "lithology_key", "TEXT": "free_text"}
IN_BLOCKS = {"GRAPHS": "variables.graph_style", "XAXIS": "variables.x_axis", "DATA": "variables.data"}


def stored_layouts(g):
    """Each section's key and the layout the file stores it in, from the
    generator's map of the records, in file order."""
    layouts, in_blocks, text_blocks = {}, False, 0
    for r in g.records:
        # The blocks begin with the first count word, and end with the first
        # record that no block holds.
        in_blocks = r.written == "nlevs" or (in_blocks and r.written in IN_BLOCKS)
        key = IN_BLOCKS.get(r.written) if in_blocks else LAYOUT_KEYS.get(r.written)
        if r.written == "TEXT_BLOCK":
            text_blocks += 1
            key = "heading_lines" if text_blocks <= 4 else "footer_line"
        if key is not None:
            layouts.setdefault(key, r.layout)
    return layouts


def test_the_dumps_document(every_section):
    g = every_section
    d = kvx.read(g.path)
    document = dump_json(g.path)
    assert d.to_dict() == document
    # Both are the dump's: held to the generator's map and bytes as well.
    assert d.layouts == document["layouts"] == stored_layouts(g)
    counts = g.of("KVN")[0]
    assert list(d.counts.values()) == list(struct.unpack("<11h", g.expected[counts.out_offset:counts.out_offset + 22]))
    assert d.counts == document["counts"]
    assert d.version == document["version"] == float(open(g.path, "rb").read(8)[4:].decode())


# The record tables against the dump's records of the same sections.
TABLES = [("zones", "zones"), ("dates", "dates"), ("lithology", "lithology_boxes"), ("groups", "groups")]


def flattened(record, prefix=""):
    out = {}
    for k, v in record.items():
        if isinstance(v, dict):
            out.update(flattened(v, prefix + k + "."))
        else:
            out[prefix + k] = v
    return out


def same_value(got, want):
    if isinstance(want, str) and want in ("NaN", "Infinity", "-Infinity"):
        want = float(want.replace("Infinity", "inf"))
    if isinstance(want, float) or isinstance(got, float):
        return (math.isnan(want) and math.isnan(got)) or float(got) == float(want)
    return got == want


@pytest.mark.parametrize("member,section", TABLES)
def test_record_tables(every_section, member, section):
    d = kvx.read(every_section.path)
    document = dump_json(every_section.path)
    table = getattr(d, member)
    records = [flattened(r) for r in document.get(section, [])]
    assert len(table) == len(records)
    for row, record in zip(table.to_dict("records"), records):
        assert list(row) == list(record)
        for k in record:
            assert same_value(row[k], record[k]), (member, k, row[k], record[k])


def read_csv(text, texts=()):
    """A CSV as pandas reads it, with only empty cells taken as missing (a
    level named "NA" stays a name) and the text columns as texts."""
    table = pandas.read_csv(io.BytesIO(text), float_precision="round_trip", keep_default_na=False, na_values=[""],
                            dtype={t: str for t in texts})
    for t in texts:
        table[t] = table[t].fillna("")
    return table


def test_data_is_the_wide_csv(every_section):
    d = kvx.read(every_section.path)
    out, _, status = dump(every_section.path, "--csv")
    assert status == 0
    csv = read_csv(out, texts=["level_name"])
    wide = csv.drop(columns=["level_name"]).set_index("level")
    assert list(d.data.columns) == list(wide.columns)
    assert d.data.index.name == "level"
    numpy.testing.assert_array_equal(d.data.index.to_numpy(), wide.index.to_numpy())
    # Empty cells are NaN; every other cell the same float32.
    numpy.testing.assert_array_equal(d.data.to_numpy(), wide.to_numpy(dtype=numpy.float64).astype(numpy.float32))
    assert d.level_names == list(csv["level_name"][:len(d.level_names)])


def test_long_is_the_long_csv(every_section):
    d = kvx.read(every_section.path)
    out, _, status = dump(every_section.path, "--csv=long")
    assert status == 0
    csv = read_csv(out, texts=["code", "name", "column", "level_name"])
    long = d.long()
    assert list(long.columns) == list(csv.columns)
    for column in csv.columns:
        got, want = long[column], csv[column]
        if column in ("level", "value"):
            numpy.testing.assert_array_equal(got.to_numpy(dtype=numpy.float32),
                                             want.to_numpy(dtype=numpy.float64).astype(numpy.float32))
        else:
            assert list(got.astype(str) if got.dtype != numpy.int64 else got) == list(want), column


def test_no_copies(tmp_path):
    g = generate(str(tmp_path / "A.KVX"), "--vars", "4", "--levs", "50")
    d = kvx.read(g.path)
    assert numpy.shares_memory(d.values, d.data.to_numpy())
    assert numpy.shares_memory(d.values, d.data)
    assert numpy.shares_memory(d.values, numpy.asarray(d))
    # The frame is one block, and that block is .values, turned as pandas
    # keeps its blocks (a column a row); each of its columns a view of it.
    blocks = d.data._mgr.blocks
    assert len(blocks) == 1 and blocks[0].values.shape == (4, 50)
    assert numpy.shares_memory(blocks[0].values, d.values) and blocks[0].values.base is not None
    for v, column in enumerate(d.data.columns):
        assert numpy.shares_memory(d.data[column].to_numpy(), d.values[:, v])
    # The same memory, not one that happens to overlap: a change shows in all.
    d.values[3, 2] = 42.5
    assert d.data.iloc[3, 2] == 42.5 and numpy.asarray(d)[3, 2] == 42.5
    assert d.data[d.data.columns[2]].iloc[3] == 42.5
    assert d.values.base is not None and d.flags.base is not None


def test_a_variable_after_another_in_memory(every_section):
    """.values, .flags and the buffer hold one variable's entries after the
    other (levels by variables, column-major), as the file does: the memory
    as it lies, column by column, against the generator's bytes."""
    g = every_section
    d = kvx.read(g.path)
    blocks = g.blocks()
    rows = max(4, *(len(b) for b in blocks))
    for array, size in ((d.values, 4), (d.flags, 1), (numpy.asarray(d), 4)):
        assert array.shape == (rows, len(blocks))
        assert array.strides == (size, size * rows) and array.flags["F_CONTIGUOUS"]
    # Value bytes where an entry has a value (None where it is empty or the
    # block has none: NaN), and flags, one column after the other.
    want_values, want_flags = [], []
    for block in blocks:
        for raw, flag in block:
            want_values.append(None if flag & 0x01 else raw)
            want_flags.append(flag)
        want_values += [None] * (rows - len(block))
        want_flags += [0x01] * (rows - len(block))
    memory = d.values.ravel(order="K")
    assert bytes(d.flags.ravel(order="K")) == bytes(want_flags)
    assert len(memory) == len(want_values)
    for i, (got, want) in enumerate(zip(memory, want_values)):
        if want is None:
            assert math.isnan(got), i
        else:
            assert struct.pack("<f", got) == want, i


# Names written into the file at the offsets of its descriptions and levels
# (KVVARS: code 9 bytes at 0, name 61 bytes at 10; SAMPLES: name 11 bytes at
# 4): quotes, commas, line breaks, bytes above 127, empty and equal names.
VAR_CODES = [b"C1", b"C2", b"EMPTY", b"C4", b""]
VAR_NAMES = [b'a,b "q"\r\nnext', bytes(range(0x80, 0xBC)), b"", b'a,b "q"\r\nnext', b""]
LEVEL_NAMES = [bytes(range(0xF8, 0x100)) + b",x", b"NA", b"", b"deep"]


@pytest.mark.parametrize("encoding,codec", [("cp437", "cp437"), ("cp850", "cp850"), ("latin1", "latin-1")])
def test_names_decoded(tmp_path, encoding, codec):
    g = generate(str(tmp_path / "N.KVX"), "--vars", "5", "--levs", "4")
    data = bytearray(open(g.path, "rb").read())
    for r, code, name in zip(g.of("KVVARS"), VAR_CODES, VAR_NAMES):
        data[r.offset:r.offset + 9] = code.ljust(9, b"\0")
        data[r.offset + 10:r.offset + 71] = name.ljust(61, b"\0")
    for r, name in zip(g.of("SAMPLES"), LEVEL_NAMES):
        data[r.offset + 4:r.offset + 15] = name.ljust(11, b"\0")[:11]
    open(g.path, "wb").write(data)
    d = kvx.read(g.path, encoding=encoding)
    names = [n.decode(codec) for n in VAR_NAMES]
    assert [v.code for v in d.variables] == [c.decode(codec) for c in VAR_CODES]
    assert [v.name for v in d.variables] == names
    assert [v.column for v in d.variables] == [names[0], names[1], "EMPTY", names[0] + "_2", "variable 5"]
    assert d.level_names == [n.decode(codec) for n in LEVEL_NAMES]
    out, _, _ = dump(g.path, "--csv", "--encoding=" + encoding)
    assert list(d.data.columns) == list(read_csv(out).columns[2:])


def test_unknown_encoding(tmp_path):
    g = generate(str(tmp_path / "A.KVX"))
    with pytest.raises(ValueError, match="unknown encoding cp1250"):
        kvx.read(g.path, encoding="cp1250")


@pytest.mark.parametrize("header", [b"kvy 1.18", b"kvx file", b"kvx 1.09", b"kvx"])
def test_refusals(tmp_path, header):
    path = str(tmp_path / "R.KVX")
    open(path, "wb").write(header + bytes(3000))
    _, words, status = dump(path)
    assert status == 1
    with pytest.raises(kvx.FormatError) as e:
        kvx.read(path)
    assert str(e.value) == words.strip()
    assert isinstance(e.value, ValueError) and e.value.offset is None


def raised(call):
    """What a call raised: the exception's type, errno, filename and words."""
    try:
        call()
    except OSError as e:
        return type(e), e.errno, e.filename, str(e)
    raise AssertionError("nothing was raised")


# Names that cannot be opened, each made in the scratch directory: Python's
# own open() is the model of what kvx.read raises for them.
UNOPENABLE = {
    "missing": lambda d: d / "NONE.KVX",
    "a directory": lambda d: d,
    "through a file": lambda d: d / "A.KVX" / "x",
    "too long a name": lambda d: d / ("n" * 300),
}


@pytest.mark.parametrize("case", sorted(UNOPENABLE))
@pytest.mark.parametrize("as_type", [str, bytes, lambda p: p])
def test_files_that_cannot_be_opened_raise_what_open_raises(tmp_path, case, as_type):
    generate(str(tmp_path / "A.KVX"))
    path = UNOPENABLE[case](tmp_path)
    name = as_type(os.fsencode(path)) if as_type is bytes else as_type(str(path)) if as_type is str else path
    expected = raised(lambda: open(name, "rb"))
    got = raised(lambda: kvx.read(name))
    assert got == expected
    assert got[0] is not OSError or case == "too long a name"  # the subclass of the errno value


PERMISSION_CHECK = """
import kvx, sys
def raised(call):
    try:
        call()
    except OSError as e:
        return type(e).__name__, e.errno, e.filename, str(e)
print(raised(lambda: kvx.read(sys.argv[1])) == raised(lambda: open(sys.argv[1], "rb")),
      raised(lambda: kvx.read(sys.argv[1]))[0])
"""


def test_a_file_the_user_may_not_read_raises_permission_error(tmp_path):
    g = generate(str(tmp_path / "A.KVX"))
    os.chmod(g.path, 0)
    if os.geteuid() != 0:
        assert raised(lambda: kvx.read(g.path)) == raised(lambda: open(g.path, "rb"))
        assert raised(lambda: kvx.read(g.path))[0] is PermissionError
        return
    # The superuser reads every file: the check runs as nobody.
    os.chmod(tmp_path, 0o755)
    r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c",
                        PERMISSION_CHECK, g.path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       env={**os.environ, "PYTHONPATH": os.path.dirname(kvx.__file__)})
    if r.returncode != 0 and "setpriv" in r.stderr:
        pytest.skip("this system does not let a test run as another user: " + r.stderr)
    assert r.stdout.split() == ["True", "PermissionError"], r.stderr


def test_a_name_is_the_file_it_names(tmp_path, monkeypatch):
    """No extension added and no case changed: the command line's name
    rules are the command line's. A file without an extension is read."""
    g = generate(str(tmp_path / "CORE.KVX"))
    open(tmp_path / "s", "wb").write(open(g.path, "rb").read())
    monkeypatch.chdir(tmp_path)
    for name in ("core", "CORE", "core.kvx", "S", "s.kvx"):
        with pytest.raises(FileNotFoundError) as e:
            kvx.read(name)
        assert e.value.filename == name
    assert kvx.read("s").counts == kvx.read("CORE.KVX").counts


def test_encoding_names_in_any_case(tmp_path):
    g = generate(str(tmp_path / "N.KVX"), "--vars", "2", "--levs", "2")
    data = bytearray(open(g.path, "rb").read())
    r = g.of("KVVARS")[0]
    text = bytes(range(0xA0, 0xDC))  # a character in each of the four
    data[r.offset + 10:r.offset + 71] = text + b"\0"
    open(g.path, "wb").write(data)
    for name, codec in (("CP850", "cp850"), ("Cp437", "cp437"), ("LATIN1", "latin-1"), ("cP1252", "cp1252")):
        assert kvx.read(g.path, encoding=name).variables[0].name == text.decode(codec)


# Cut inside these records of the body (the layout as written and which of them).
CUTS = [("KVN", 0), ("SAMPLES", 2), ("DATA", 0), ("DATA", 7), ("XAXIS", 2), ("ZONE", 1), ("TEXT", 1)]


@pytest.mark.parametrize("layout,which", CUTS)
def test_cut_files(tmp_path, layout, which):
    g = generate(str(tmp_path / "CUT.KVX"), "--version", "1.22", "--all-sections", "--vars", "3", "--levs", "4",
                 "--nlevs", NLEVS)
    record = g.of(layout)[which]
    data = open(g.path, "rb").read()
    open(g.path, "wb").write(data[:record.offset + record.size - 1])
    out, words, status = dump(g.path, "--json")
    assert status == 1
    with pytest.raises(kvx.FormatError) as e:
        kvx.read(g.path)
    assert str(e.value) == words.strip()
    assert e.value.offset == record.offset
    assert e.value.record == record.layout
    assert isinstance(e.value.section, str) and e.value.section

    d = kvx.read(g.path, partial=True)
    assert not d.complete
    assert d.to_dict() == json.loads(out)
    # The entries before the cut are there, at their offsets.
    blocks = g.blocks()
    entries = [r for r in g.of("DATA") if r.offset < record.offset]
    seen = 0
    for v, block in enumerate(blocks):
        for r, (raw, flag) in enumerate(block):
            if seen < len(entries):
                assert d.flags[r, v] == flag
                seen += 1
    assert seen == len(entries)


def test_bytes_after_the_last_section(tmp_path):
    """All of the data, the dump's document with its trailing bytes, and its
    words on damaged counts as a warning."""
    g = generate(str(tmp_path / "T.KVX"), "--vars", "2", "--levs", "3")
    whole = kvx.read(g.path).values.copy()
    size = len(open(g.path, "rb").read())
    with open(g.path, "ab") as f:
        f.write(b"\x01\x02\x03")
    out, words, status = dump(g.path, "--json")
    assert status == 1
    with pytest.warns(UserWarning) as warned:
        d = kvx.read(g.path)
    assert [str(w.message) for w in warned] == [words.strip()]
    assert d.complete
    numpy.testing.assert_array_equal(d.values, whole)
    document = d.to_dict()
    assert document == json.loads(out)
    assert document["trailing_bytes"] == {"count": 3, "offset": size}


def test_to_dict_of_a_changed_file(tmp_path):
    g = generate(str(tmp_path / "A.KVX"), "--vars", "2", "--levs", "3")
    d = kvx.read(g.path)
    with open(g.path, "ab") as f:
        f.write(b"\0")
    with pytest.raises(kvx.FormatError, match="changed since it was read"):
        d.to_dict()


def test_the_gil_is_released_while_reading(tmp_path):
    """Another thread runs while a large file is read: the main thread's
    steps, timed while the read goes on, never stop for long."""
    path = str(tmp_path / "BIG.KVX")
    subprocess.run([KVXGEN, "--size", "96M", "-o", path], check=True)
    span = {}

    def reading():
        span["start"] = time.perf_counter()
        kvx.read(path)
        span["end"] = time.perf_counter()

    reader = threading.Thread(target=reading)
    steps = []
    reader.start()
    while reader.is_alive():
        steps.append(time.perf_counter())
    reader.join()
    os.remove(path)  # pytest keeps its last temporary directories
    during = [t for t in steps if span["start"] <= t <= span["end"]]
    took = span["end"] - span["start"]
    assert during, "the main thread never ran while the file was read"
    gaps = numpy.diff([span["start"], *during, span["end"]])
    assert gaps.max() < took * 0.75, f"the main thread stood still for {gaps.max():.3f} s of {took:.3f} s"


DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'


@pytest.mark.parametrize("cut", [False, True])
def test_the_notebooks_picture_is_kvxplots(tmp_path, cut):
    g = generate(str(tmp_path / "P.KVX"), "--version", "1.21", "--all-sections", "--vars", "3", "--levs", "5")
    if cut:
        data = open(g.path, "rb").read()
        open(g.path, "wb").write(data[:g.of("DATA")[7].offset + 2])
    picture = subprocess.run([KVXPLOT, g.path], stdout=subprocess.PIPE, check=False).stdout.decode()
    d = kvx.read(g.path, partial=cut)
    # Without the declaration, which a notebook's export refuses inside its page.
    assert picture.startswith(DECLARATION)
    assert d._repr_svg_() == picture[len(DECLARATION):]
    assert xml.etree.ElementTree.fromstring(d._repr_svg_()).tag.endswith("svg")
    assert d._repr_mimebundle_() == {"image/svg+xml": d._repr_svg_(), "text/html": d._repr_html_()}
    assert d._repr_mimebundle_(include=["text/html"]) == {"text/html": d._repr_html_()}
    assert d._repr_mimebundle_(exclude=["text/html"]) == {"image/svg+xml": d._repr_svg_()}
    assert d.plot().svg == picture
    # A cut file's picture says so in itself.
    assert ("This file is incomplete: it ends inside" in picture) == cut
    with open(g.path, "ab") as f:
        f.write(b"\0")
    # The file is no longer the one read: no picture, and plot() says why.
    assert d._repr_svg_() is None and d._repr_html_() is None and d._repr_mimebundle_() is None
    with pytest.raises(kvx.FormatError, match="changed since it was read"):
        d.plot()


# plot()'s options and kvxplot's.
PLOT_OPTIONS = [
    ({}, []),
    ({"dendrogram": True, "italic": True}, ["--dendrogram", "--italic"]),
    ({"style": "bars", "exaggerate": 0}, ["--style=bars", "--exaggerate=0"]),
    ({"style": "line", "exaggerate": 12.5}, ["--style=line", "--exaggerate=12.5"]),
    ({"width": 200, "height": 120.5}, ["--width=200", "--height=120.5"]),
]


@pytest.fixture
def taxa(tmp_path):
    """A file whose variables are named like taxa, and whose levels cluster."""
    g = generate(str(tmp_path / "TAXA.KVX"), "--all-sections", "--vars", "3", "--levs", "6")
    data = bytearray(open(g.path, "rb").read())
    for r, name in zip(g.of("KVVARS"), [b"Betula", b"Quercus robur", b"NAP"]):
        data[r.offset + 10:r.offset + 71] = name.ljust(61, b"\0")
    open(g.path, "wb").write(data)
    return g.path


@pytest.mark.parametrize("options,arguments", PLOT_OPTIONS)
def test_plot_takes_kvxplots_options(taxa, tmp_path, options, arguments):
    picture = subprocess.run([KVXPLOT, *arguments, taxa], stdout=subprocess.PIPE, check=True).stdout
    p = kvx.read(taxa).plot(**options)
    assert p.svg.encode() == picture
    assert p._repr_svg_() == picture.decode()[len(DECLARATION):]
    p.save(tmp_path / "p.svg")
    assert open(tmp_path / "p.svg", "rb").read() == picture
    root = xml.etree.ElementTree.fromstring(p._repr_svg_())
    assert repr(p) == f"<kvx.Picture {root.get('width')} x {root.get('height')}>"


def test_options_taken_apart_from_default(taxa):
    """Each option changes the picture (so none is dropped on the way)."""
    pictures = {kvx.read(taxa).plot(**options).svg for options, _ in PLOT_OPTIONS}
    assert len(pictures) == len(PLOT_OPTIONS)


@pytest.mark.parametrize("options,words", [
    ({"style": "dots"}, "style is 'area', 'line' or 'bars', not 'dots'"),
    ({"exaggerate": -1}, "exaggerate takes a factor from 0 to 1000, not -1.0"),
    ({"exaggerate": 1000.5}, "exaggerate takes a factor from 0 to 1000"),
    ({"exaggerate": math.nan}, "exaggerate takes a factor from 0 to 1000, not nan"),
    ({"width": 0}, "width takes a length in mm above 0 and at most 10000, not 0.0"),
    ({"height": 10001}, "height takes a length in mm above 0 and at most 10000"),
])
def test_plot_refuses_what_kvxplot_refuses(taxa, options, words):
    with pytest.raises(ValueError) as e:
        kvx.read(taxa).plot(**options)
    assert str(e.value) == words or str(e.value).startswith(words)
    with pytest.raises(TypeError):
        kvx.read(taxa).plot("line")  # options by name only


def test_a_picture_is_never_saved_over_a_diagram_file(taxa):
    before = open(taxa, "rb").read()
    with pytest.raises(FileExistsError, match="is a diagram file"):
        kvx.read(taxa).plot().save(taxa)
    assert open(taxa, "rb").read() == before


def test_the_html_picture_is_kvxplots_own(tmp_path):
    """The picture inline in HTML: kvxplot's elements, texts and paths as they
    are; its ids, the references to them and its style rules made its own, so
    that two pictures on one page, or the page itself, take nothing of each
    other's; the file's texts untouched even where they read as references."""
    g = generate(str(tmp_path / "H.KVX"), "--all-sections", "--vars", "2", "--levs", "20",
                 "--seed", "3")
    data = bytearray(open(g.path, "rb").read())
    for r, name in zip(g.of("KVVARS"), [b'url(#rare) id="x"', b"#lith-1"]):
        data[r.offset + 10:r.offset + 71] = name.ljust(61, b"\0")
    open(g.path, "wb").write(data)
    d = kvx.read(g.path)
    svg = xml.etree.ElementTree.fromstring(d.plot().svg.encode())
    page = d.plot()._repr_html_()
    assert page == d._repr_html_()  # the same picture, the same ids
    assert page != d.plot(dendrogram=True)._repr_html_()
    html = xml.etree.ElementTree.fromstring(page)
    prefix = html.get("id")
    other = xml.etree.ElementTree.fromstring(d.plot(dendrogram=True)._repr_html_()).get("id")
    assert prefix.startswith("kvx-") and other.startswith("kvx-") and prefix != other
    assert html.get("style") == "max-width: 100%; height: auto;"
    ours = lambda v: v.replace("url(#", f"url(#{prefix}-")  # noqa: E731
    pairs = list(zip(svg.iter(), html.iter()))
    assert len(pairs) == len(list(svg.iter())) == len(list(html.iter()))
    ids = 0
    for want, got in pairs:
        assert got.tag == want.tag
        assert got.tail == want.tail
        if want.tag == SVG_NS + "style":
            rules = [line for line in want.text.splitlines() if line]
            assert got.text.splitlines()[1:] == [f"#{prefix} {ours(rule)}" for rule in rules]
        else:
            assert got.text == want.text
        extra = {"id", "style"} if want is svg else set()
        assert set(got.keys()) == set(want.keys()) | extra
        for key, value in want.items():
            if key == "id":
                ids += 1
                assert got.get(key) == f"{prefix}-{value}"
            elif key.startswith("data-"):
                assert got.get(key) == value
            else:
                assert got.get(key) == ours(value), key
    assert ids > 10
    # Lithology drawn with its patterns: references in attributes as well as in the style.
    assert any(v.startswith("url(#lith-") for e in svg.iter() for v in e.attrib.values())
    names = [t.text for t in html.iter(SVG_NS + "title")]
    assert any('url(#rare) id="x"' in n for n in names) and any("#lith-1" in n for n in names)
    assert "url(#rare)" in page and f"url(#{prefix}-rare)" in page


def test_without_pandas(tmp_path):
    """Without pandas the arrays still come, and each table says what it needs."""
    g = generate(str(tmp_path / "A.KVX"), "--all-sections", "--vars", "2", "--levs", "3")
    script = f"""
import sys
sys.modules["pandas"] = None  # as if it were not installed
import kvx
d = kvx.read({g.path!r})
assert d.values.shape == (3, 2)
for member in ("data", "zones", "dates", "lithology", "groups"):
    try:
        getattr(d, member)
    except ImportError as e:
        assert "pandas" in str(e) and member in str(e), e
    else:
        raise AssertionError(member + " without pandas")
try:
    d.long()
except ImportError as e:
    assert "pandas" in str(e), e
else:
    raise AssertionError("long without pandas")
"""
    subprocess.run([sys.executable, "-c", script], check=True)
