"""What the module's tests share: the programs they hold it against and the
generator that makes their files (byte by byte from the format's offsets,
with a map of every record and the file a conversion must make).

CTest names the programs in the environment: KVXGEN, KVXDUMP, KVXCNVT, KVXPLOT."""
import json
import os
import struct
import subprocess
from dataclasses import dataclass

import pytest

KVXGEN = os.environ.get("KVXGEN", "kvxgen")
KVXDUMP = os.environ.get("KVXDUMP", "kvxdump")
KVXCNVT = os.environ.get("KVXCNVT", "kvxcnvt")
KVXPLOT = os.environ.get("KVXPLOT", "kvxplot")
# The version every converted file has, as the generator knows it.
CURRENT = subprocess.run([KVXGEN, "--current-version"], check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


@dataclass
class Record:
    offset: int      # in the file
    size: int
    out_offset: int  # in the file a conversion makes of it
    out_size: int
    layout: str      # as stored
    written: str     # as converted


@dataclass
class Generated:
    path: str
    records: list
    expected: bytes

    def of(self, layout):
        """The records written in a layout ("DATA", "SAMPLES"), in file order."""
        return [r for r in self.records if r.written == layout]

    def blocks(self):
        """Each variable block's data entries as (value bytes, flag byte), as
        the conversion writes them (flags repaired)."""
        blocks = []
        for r in self.records:
            if r.written == "nlevs":
                blocks.append([])
            elif r.written == "DATA":
                blocks[-1].append((self.expected[r.out_offset:r.out_offset + 4], self.expected[r.out_offset + 4]))
        return blocks


def generate(path, *options):
    """A file from kvxgen with the given options, its map and expected output."""
    subprocess.run([KVXGEN, *options, "-o", path, "--map", path + ".map", "--expected", path + ".expected"],
                   check=True)
    with open(path + ".map") as f:
        records = [Record(int(a), int(b), int(c), int(d), e, g) for a, b, c, d, e, g in (line.split() for line in f)]
    with open(path + ".expected", "rb") as f:
        expected = f.read()
    os.remove(path + ".map")
    os.remove(path + ".expected")
    return Generated(path, records, expected)


def dump(path, *options):
    """kvxdump's output, error text and exit status."""
    p = subprocess.run([KVXDUMP, *options, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout, p.stderr.decode(), p.returncode


def dump_json(path, *options):
    out, _, _ = dump(path, "--json", *options)
    return json.loads(out)


def f32(raw):
    return struct.unpack("<f", raw)[0]


def versions(kvx):
    """Every version from the oldest to the current one, and one newer (read
    in the current layouts)."""
    current = round(kvx.current_version * 100)
    return [f"{v / 100:.2f}" for v in range(110, current + 1)] + [f"{(current + 4) / 100:.2f}"]


@pytest.fixture(scope="session")
def kvx():
    import kvx as module
    return module
