"""kvx.check and kvx.convert held against kvxcnvt and the generator: the
check's fields as the program writes them, conversions byte for byte, files
that must be left as they were, and interruptions from a signal."""
import errno
import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

import pytest

import kvx
from conftest import CURRENT, KVXCNVT, KVXGEN, generate

TEMPORARY = "ZZZZ1234.KVX"


def names_in(directory):
    return sorted(os.listdir(directory))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@pytest.fixture
def directory(tmp_path, monkeypatch):
    """A directory of files of every verdict, the current directory."""
    g = generate(str(tmp_path / "OLD.KVX"), "--version", "1.18", "--all-sections", "--vars", "2", "--levs", "3")
    open(tmp_path / "CURRENT.KVX", "wb").write(g.expected)
    data = open(g.path, "rb").read()
    open(tmp_path / "CUT.KVX", "wb").write(data[:-3])
    open(tmp_path / "TRAILING.KVX", "wb").write(data + b"\0" * 7)
    open(tmp_path / "TEXT.KVX", "wb").write(b"not a diagram file\n")
    monkeypatch.chdir(tmp_path)
    return tmp_path


EVERY_FILE = ["OLD.KVX", "CURRENT.KVX", "CUT.KVX", "TRAILING.KVX", "TEXT.KVX", "MISSING.KVX"]


@pytest.mark.parametrize("names,drop_trailing", [
    (["OLD.KVX"], False),
    (EVERY_FILE, False),
    (EVERY_FILE, True),
])
def test_check_is_the_programs(directory, names, drop_trailing):
    """Each file's fields as kvxcnvt --check --json gives them for the same
    names, spelled exactly, the option named as the module names it."""
    options = ["--drop-trailing"] if drop_trailing else []
    p = subprocess.run([KVXCNVT, "--check", "--json", *options, *names], stdout=subprocess.PIPE, check=False)
    expected = [json.loads(line.replace("--drop-trailing", "drop_trailing=True"))
                for line in p.stdout.decode().splitlines()]
    assert len(expected) == len(names)
    assert kvx.check(names, drop_trailing=drop_trailing) == expected
    assert kvx.check(directory / names[0], drop_trailing=drop_trailing) == [
        dict(expected[0], name=str(directory / names[0]), disk_name=str(directory / names[0]))]


# Names the command line would complete (an extension added, a wildcard
# expanded, another case found): the module takes each as open() does, as
# the name of one file, here of none.
@pytest.mark.parametrize("name", ["old", "old.kvx", "*.kvx", "*.KVX"])
def test_a_path_is_taken_as_given(directory, name):
    before = {n: digest(directory / n) for n in names_in(directory)}
    [report] = kvx.check(name)
    assert (report["name"], report["disk_name"], report["verdict"], report["reason"]) == (
        name, name, "cannot be converted", "cannot open file: no such file")
    with pytest.raises(FileNotFoundError) as raised:
        kvx.convert(name)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, name)
    assert {n: digest(directory / n) for n in names_in(directory)} == before


def test_check_writes_nothing(directory):
    before = {n: digest(directory / n) for n in names_in(directory)}
    kvx.check(["*.kvx"])
    assert {n: digest(directory / n) for n in names_in(directory)} == before


@pytest.mark.parametrize("version", ["1.10", "1.18", "1.25", CURRENT])
def test_convert_is_the_programs(tmp_path, version):
    g = generate(str(tmp_path / "A.KVX"), "--version", version, "--all-sections", "--vars", "3", "--levs", "4",
                 "--nlevs", "5,0,2")
    os.makedirs(tmp_path / "by_program")
    shutil.copy(g.path, tmp_path / "by_program" / "A.KVX")
    os.chmod(g.path, 0o640)
    kvx.convert(g.path)
    assert open(g.path, "rb").read() == g.expected
    assert stat.S_IMODE(os.stat(g.path).st_mode) == 0o640
    subprocess.run([KVXCNVT, "a"], cwd=tmp_path / "by_program", stdout=subprocess.DEVNULL, check=True)
    assert open(tmp_path / "by_program" / "A.KVX", "rb").read() == g.expected
    assert names_in(tmp_path) == ["A.KVX", "by_program"]


# A file with bytes after its last section converted with each option, by
# the module and by the program: the same bytes, and the old file's time of
# last modification kept exactly when asked.
OPTIONS = [({"drop_trailing": True}, ["--drop-trailing"]),
           ({"drop_trailing": True, "keep_time": True}, ["--drop-trailing", "--keep-time"])]


@pytest.mark.parametrize("arguments,options", OPTIONS)
def test_convert_options_are_the_programs(tmp_path, arguments, options):
    g = generate(str(tmp_path / "A.KVX"), "--version", "1.18", "--all-sections", "--vars", "2", "--levs", "3")
    with open(g.path, "ab") as f:
        f.write(b"\x01\x02\x03")
    old_time = 1_000_000_000_123_456_789
    os.utime(g.path, ns=(old_time, old_time))
    os.makedirs(tmp_path / "by_program")
    shutil.copy2(g.path, tmp_path / "by_program" / "A.KVX")
    kvx.convert(g.path, **arguments)
    subprocess.run([KVXCNVT, *options, "a"], cwd=tmp_path / "by_program", stdout=subprocess.DEVNULL, check=True)
    for path in (g.path, tmp_path / "by_program" / "A.KVX"):
        assert open(path, "rb").read() == g.expected
        assert (os.stat(path).st_mtime_ns == old_time) == ("--keep-time" in options)
    assert names_in(tmp_path) == ["A.KVX", "by_program"]


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a file to another user takes root")
def test_convert_keeps_the_owner(tmp_path):
    g = generate(str(tmp_path / "A.KVX"), "--version", "1.20", "--vars", "1", "--levs", "2")
    os.chown(g.path, 65534, 65534)
    kvx.convert(g.path)
    assert (os.stat(g.path).st_uid, os.stat(g.path).st_gid) == (65534, 65534)
    assert open(g.path, "rb").read() == g.expected


# Files a conversion must leave as they were, and what it raises.
REFUSED = [
    ("TEXT.KVX", kvx.FormatError, "Not a valid .kvx file"),
    ("CUT.KVX", kvx.FormatError, "Error reading input .kvx file"),
    ("MISSING.KVX", OSError, "Cannot open file"),
    ("TRAILING.KVX", kvx.FormatError, r"7 bytes follow the last section.*\(drop_trailing=True converts"),
]


@pytest.mark.parametrize("name,error,words", REFUSED)
def test_refused_conversions(directory, name, error, words):
    before = {n: digest(directory / n) for n in names_in(directory)}
    with pytest.raises(error, match=words):
        kvx.convert(directory / name)
    assert {n: digest(directory / n) for n in names_in(directory)} == before


@pytest.mark.skipif(not os.environ.get("KVX_READ_ERROR_SHIM"), reason="the failing disk is a Linux library")
@pytest.mark.parametrize("options,at", [
    # In the header, which every reading takes first.
    (["--all-sections"], 4),
    (["--all-sections"], 2000),
    # Large enough to be read ahead on a thread of its own; the error among
    # the data entries, well after the first chunks.
    (["--size", "6M"], 5_000_000),
])
def test_read_error_of_the_device_is_an_os_error(tmp_path, options, at):
    """A bad sector (reads failing with EIO from a byte on, by a library
    loaded before the C library) is the system's failure: OSError with the
    byte, for reading and converting alike, and the file is left as it was."""
    g = generate(str(tmp_path / "A.KVX"), "--version", "1.18", *options)
    st = os.stat(g.path)
    before = digest(g.path)
    env = dict(os.environ, LD_PRELOAD=os.environ["KVX_READ_ERROR_SHIM"], KVX_EIO_FILE=f"{st.st_dev}:{st.st_ino}",
               KVX_EIO_AT=str(at))
    script = ("import sys, kvx\n"
              "for call in (kvx.read, kvx.convert, lambda p: kvx.read(p, partial=True)):\n"
              "    try:\n"
              "        call(sys.argv[1])\n"
              "    except Exception as e:\n"
              "        print(type(e).__name__, '|', ' '.join(str(e).split()))\n")
    r = subprocess.run([sys.executable, "-c", script, g.path], env=env, capture_output=True, text=True)
    lines = r.stdout.splitlines()
    assert len(lines) == 3, r.stdout + r.stderr
    for line in lines:
        kind, words = line.split(" | ", 1)
        assert kind == "OSError" and f"the device reported a read error (input/output error) at byte {at}" in words
    assert digest(g.path) == before


def test_read_only_file(directory):
    """A file without write permission is refused as kvxcnvt refuses it (or,
    for a user whom the system lets write it all the same, converted as
    kvxcnvt converts it)."""
    os.makedirs("by_program")
    shutil.copy("OLD.KVX", "by_program/OLD.KVX")
    for name in ("OLD.KVX", "by_program/OLD.KVX"):
        os.chmod(name, 0o444)
    before = digest("OLD.KVX")
    program = subprocess.run([KVXCNVT, "old"], cwd="by_program", stdout=subprocess.PIPE, check=False)
    if program.returncode != 0:
        assert b"read-only" in program.stdout
        with pytest.raises(OSError, match="read-only"):
            kvx.convert("OLD.KVX")
        assert digest("OLD.KVX") == before
    else:
        kvx.convert("OLD.KVX")
    assert digest("OLD.KVX") == digest("by_program/OLD.KVX")
    assert stat.S_IMODE(os.stat("OLD.KVX").st_mode) == 0o444
    assert TEMPORARY not in names_in(directory)


def test_temporary_name_taken(directory):
    open(directory / TEMPORARY, "wb").write(b"the user's own")
    before = digest(directory / "OLD.KVX")
    with pytest.raises(OSError, match="already exists"):
        kvx.convert("OLD.KVX")
    assert digest(directory / "OLD.KVX") == before
    assert open(directory / TEMPORARY, "rb").read() == b"the user's own"


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A file large enough that a conversion takes a while, and what it
    becomes."""
    where = tmp_path_factory.mktemp("large")
    path = str(where / "PRISTINE")
    subprocess.run([KVXGEN, "--version", "1.18", "--size", "48M", "-o", path, "--expected", path + ".new"],
                   check=True)
    yield path, digest(path), digest(path + ".new")
    shutil.rmtree(where)  # pytest keeps its last temporary directories


# Seconds after the call begins that SIGINT comes: before anything is opened,
# while the file is read and written, about when it is renamed, after.
MOMENTS = [0.0, 0.002, 0.01, 0.03, 0.06, 0.1, 0.2, 0.5]


@pytest.mark.parametrize("delay", MOMENTS)
def test_interrupted_conversion(tmp_path, large, delay):
    pristine, old, new = large
    path = tmp_path / "BIG.KVX"
    shutil.copy(pristine, path)
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    with pytest.raises(KeyboardInterrupt):
        timer.start()
        kvx.convert(path)
        time.sleep(5)  # the signal comes while the conversion runs or after it
    timer.join()
    assert digest(path) in (old, new)
    assert names_in(tmp_path) == ["BIG.KVX"]
    os.remove(path)


def open_error(path):
    """What Python's own open() raises for the path."""
    try:
        open(path, "rb").close()
    except OSError as e:
        return e
    return None


@pytest.mark.parametrize("name", ["MISSING.KVX", "nowhere/A.KVX", "OLD.KVX/A.KVX", "."])
def test_unopenable_files_raise_as_open_does(directory, name):
    expected = open_error(name)
    assert expected is not None
    with pytest.raises(OSError) as raised:
        kvx.convert(name)
    assert type(raised.value) is type(expected)
    assert (raised.value.errno, raised.value.filename) == (expected.errno, name)


@pytest.mark.parametrize("layout,into", [("DATA", 2), ("SAMPLES", 0), ("KVN", 1)])
def test_cut_file_raises_where_it_ends(tmp_path, layout, into):
    """A file cut inside a record: FormatError with the byte where that record
    begins (the generator's offset), its stored layout and its section, and
    the file left as it was."""
    g = generate(str(tmp_path / "A.KVX"), "--version", "1.18", "--all-sections")
    record = g.of(layout)[-1]
    data = open(g.path, "rb").read()[:record.offset + into]
    open(g.path, "wb").write(data)
    with pytest.raises(kvx.FormatError, match="Error reading input .kvx file") as raised:
        kvx.convert(g.path)
    assert (raised.value.offset, raised.value.record) == (record.offset, record.layout)
    with pytest.raises(kvx.FormatError) as read:
        kvx.read(g.path)
    assert raised.value.section == read.value.section is not None
    assert open(g.path, "rb").read() == data
    assert names_in(tmp_path) == ["A.KVX"]


# Another program's save made as the converted file is renamed over it (a
# library loaded before the C library changes the file at the rename's
# entry), each way: what the other program left stays, nothing else is left.
SAVE = b"the other program's save"
SAVES = [
    ("rename_over", lambda old: SAVE),
    ("write_into", lambda old: SAVE + old[len(SAVE):]),
    ("truncate", lambda old: old[:len(old) // 2]),
    ("append", lambda old: old + SAVE),
]


@pytest.mark.skipif(not os.environ.get("KVX_CHANGE_SHIM"), reason="the other program is a Linux library")
@pytest.mark.parametrize("how,left", SAVES)
def test_file_changed_meanwhile_is_not_overwritten(tmp_path, how, left):
    g = generate(str(tmp_path / "T.KVX"), "--version", "1.18", "--all-sections")
    old = open(g.path, "rb").read()
    os.utime(g.path, (1_000_000_000, 1_000_000_000))  # an archive's file, not one of this very moment
    env = dict(os.environ, LD_PRELOAD=os.environ["KVX_CHANGE_SHIM"], KVX_CHANGE_FILE=g.path, KVX_CHANGE_HOW=how)
    script = ("import sys, kvx\n"
              "try:\n"
              "    kvx.convert(sys.argv[1])\n"
              "except OSError as e:\n"
              "    print(type(e).__name__, '|', e)\n")
    r = subprocess.run([sys.executable, "-c", script, g.path], env=env, capture_output=True, text=True)
    assert r.stdout == f"OSError | {g.path} changed while it was being converted; nothing was changed\n", r.stderr
    assert open(g.path, "rb").read() == left(old)
    assert names_in(tmp_path) == ["T.KVX"]


def test_other_names_keep_the_old_version(tmp_path):
    """A file with a second name is converted under the name given, with a
    warning that the other keeps the old version, as kvxcnvt says it."""
    g = generate(str(tmp_path / "A.KVX"), "--version", "1.18", "--vars", "2", "--levs", "3")
    old = open(g.path, "rb").read()
    os.link(g.path, tmp_path / "B.KVX")
    with pytest.warns(UserWarning, match=r"has 1 other name \(a hard link\), which keeps the old version"):
        kvx.convert(g.path)
    assert open(g.path, "rb").read() == g.expected
    assert open(tmp_path / "B.KVX", "rb").read() == old
