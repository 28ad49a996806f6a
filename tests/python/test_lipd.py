"""Diagram.to_lipd: kvxdump --lipd's export, byte for byte, from the module;
its metadata from a dict, a file and keywords; refusals raised, not written."""
import json
import os
import subprocess
import zipfile

import pytest

import kvx
from conftest import KVXDUMP, generate

META = {"dataset": "Tarn.TM2", "site": "Lake Tarnmere", "latitude": 54.25, "longitude": -2.5,
        "archive": "lake sediment", "depth_unit": "cm", "kind": "percent"}


def program(path, *args):
    return subprocess.run([KVXDUMP, "--lipd", *args, path], check=True, stdout=subprocess.PIPE).stdout


@pytest.fixture
def diagram_file(tmp_path):
    return generate(str(tmp_path / "IN.KVX"), "--version", "1.18", "--all-sections", "--codes", "A1,B2,C3")


@pytest.mark.parametrize("how", ["dict", "file", "keywords"])
def test_the_programs_bytes(tmp_path, diagram_file, how):
    meta_file = tmp_path / "meta.json"
    meta_file.write_text(json.dumps(dict(META, variables={"B2": {"kind": "counts"}})))
    expected = program(diagram_file.path, "--meta", str(meta_file))
    d = kvx.read(diagram_file.path)
    out = tmp_path / "out.lpd"
    before = set(os.listdir(tmp_path))
    if how == "dict":
        facts = d.to_lipd(out, dict(META, variables={"B2": {"kind": "counts"}}))
    elif how == "file":
        facts = d.to_lipd(str(out), meta_file)
    else:
        facts = d.to_lipd(out, **META, kinds={"B2": "counts"})
    assert out.read_bytes() == expected
    assert set(os.listdir(tmp_path)) - before == {"out.lpd"}, "written whole, no file left beside it"
    assert facts["version"] == 1.18 and len(facts["sha256"]) == 64
    assert [t["filename"] for t in facts["tables"]] == [
        n[len("bag/data/"):] for n in zipfile.ZipFile(out).namelist() if n.endswith(".csv")]


def test_refusals(tmp_path, diagram_file):
    d = kvx.read(diagram_file.path)
    out = tmp_path / "out.lpd"
    meta = dict(META)
    del meta["site"]
    problems = d.to_lipd(out, meta, latitude=95, check=True)
    assert problems == ["the site's name is missing: site=NAME",
                        "the latitude 95 is not from -90 to 90 degrees: latitude=DEGREES"]
    with pytest.raises(kvx.LipdError) as e:
        d.to_lipd(out, meta, latitude=95)
    assert e.value.problems == problems and "site=NAME" in str(e.value)
    assert not out.exists()
    assert d.to_lipd(out, META, check=True) == [] and not out.exists()
    with pytest.raises(TypeError, match="unexpected keyword argument 'sites'"):
        d.to_lipd(out, META, sites="x")
    with pytest.raises(ValueError, match="meta: unknown member \"lat\""):
        d.to_lipd(out, {"lat": 1})


def test_a_file_with_bytes_after_its_end(tmp_path, diagram_file):
    with open(diagram_file.path, "ab") as f:
        f.write(b"\0")
    with pytest.warns(UserWarning):
        d = kvx.read(diagram_file.path)
    with pytest.raises(kvx.FormatError, match="after its last section"):
        d.to_lipd(tmp_path / "out.lpd", META)
    assert not (tmp_path / "out.lpd").exists()
