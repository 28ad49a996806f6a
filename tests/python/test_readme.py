"""The README's notebook example, run as it stands on a copy of the shipped
sample: each line must work on a real file."""
import os
import re
import shutil

import pandas
import pytest

import kvx

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def notebook_example():
    readme = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    section = readme[readme.index("## Python: `import kvx`"):]
    block = re.search(r"\n\n((?:    .*\n|\n)+)", section).group(1)
    return "\n".join(line[4:] for line in block.splitlines())


def test_the_readme_example_runs(tmp_path, monkeypatch):
    shutil.copy(os.path.join(ROOT, "samples", "SAMPLE.KVX"), tmp_path / "CORE.KVX")
    monkeypatch.chdir(tmp_path)
    try:
        import matplotlib  # noqa: F401
        matplotlib.use("Agg")
    except ImportError:
        # Drawing needs matplotlib, which the tests do not: the call is made,
        # and draws nothing.
        monkeypatch.setattr(pandas.DataFrame, "plot", property(lambda frame: lambda *a, **k: None))
    code = notebook_example()
    assert "kvx.read(" in code and "kvx.convert(" in code
    exec(compile(code, "README.md", "exec"), {})
    assert kvx.read("CORE.KVX").version == kvx.current_version
