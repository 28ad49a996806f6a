"""A notebook as its users run it: executed and exported to HTML by
jupyter-nbconvert, with the shipped sample's picture (with kvxplot's default
options and with others), its table and a matplotlib figure; the page must
hold every text and every path of each picture as kvxplot draws it."""
import html.parser
import json
import os
import subprocess
import xml.etree.ElementTree

import nbformat
import pytest

from conftest import KVXPLOT

NBCONVERT = os.environ.get("KVX_NBCONVERT", "jupyter-nbconvert")
SAMPLE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "samples", "SAMPLE.KVX"))
SVG = "{http://www.w3.org/2000/svg}"

# What each picture of the notebook is drawn with: kvxplot's options.
PICTURES = [
    ("d", []),
    ('d.plot(dendrogram=True, italic=True, style="line", exaggerate=2)',
     ["--dendrogram", "--italic", "--style=line", "--exaggerate=2"]),
]


def kvxplots(options):
    """The texts and paths of kvxplot's picture of the sample: each text
    element's words and each path's d, in document order."""
    svg = subprocess.run([KVXPLOT, *options, SAMPLE], stdout=subprocess.PIPE, check=True).stdout
    root = xml.etree.ElementTree.fromstring(svg)
    texts = ["".join(e.itertext()) for e in root.iter(SVG + "text")]
    paths = [e.get("d") for e in root.iter(SVG + "path")]
    return texts, paths


class Pictures(html.parser.HTMLParser):
    """The texts and paths of each svg element of an HTML page."""

    def __init__(self):
        super().__init__()
        self.pictures = []
        self.depth = 0  # of svg elements
        self.text = None

    def handle_starttag(self, tag, attrs):
        if tag == "svg":
            if self.depth == 0:
                self.pictures.append(([], []))
            self.depth += 1
        elif self.depth and tag == "text":
            self.text = []
        elif self.depth and tag == "path":
            self.pictures[-1][1].append(dict(attrs).get("d"))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag == "svg":
            self.depth -= 1

    def handle_endtag(self, tag):
        if tag == "svg" and self.depth:
            self.depth -= 1
        elif tag == "text" and self.text is not None:
            self.pictures[-1][0].append("".join(self.text))
            self.text = None

    def handle_data(self, data):
        if self.text is not None:
            self.text.append(data)


def test_the_exported_notebook_holds_the_pictures(tmp_path):
    cells = [f"import kvx\nd = kvx.read({SAMPLE!r})", *(code for code, _ in PICTURES), "d.data.head()",
             "import matplotlib.pyplot\nd.data.iloc[:, :3].plot()\nmatplotlib.pyplot.show()"]
    notebook = nbformat.v4.new_notebook(cells=[nbformat.v4.new_code_cell(c) for c in cells])
    notebook.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3", "language": "python"}
    nbformat.write(notebook, tmp_path / "diagram.ipynb")
    # The kernel's and IPython's files of their own, away from the user's
    # (whose start-up scripts would run in the kernel too).
    env = dict(os.environ, MPLBACKEND="module://matplotlib_inline.backend_inline",
               JUPYTER_RUNTIME_DIR=str(tmp_path / "runtime"), IPYTHONDIR=str(tmp_path / "ipython"))
    run = subprocess.run([NBCONVERT, "--to", "html", "--execute", "--ExecutePreprocessor.timeout=60",
                          str(tmp_path / "diagram.ipynb")], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    page = (tmp_path / "diagram.html").read_text(encoding="utf-8")

    found = Pictures()
    found.feed(page)
    # The notebook's own page has icons of its own: the pictures are those
    # whose texts are a diagram's.
    pictures = [p for p in found.pictures if p[0]]
    assert len(pictures) == len(PICTURES)
    for (texts, paths), (code, options) in zip(pictures, PICTURES):
        want_texts, want_paths = kvxplots(options)
        assert texts == want_texts, code
        assert paths == want_paths, code
    assert pictures[0] != pictures[1]

    # The table's head and the figure are there too.
    frame = subprocess.run(
        ["/usr/bin/python3", "-c", f"import kvx, json; print(json.dumps(list(kvx.read({SAMPLE!r}).data.columns)))"],
        stdout=subprocess.PIPE, check=True, text=True).stdout
    assert 'class="dataframe"' in page
    for column in json.loads(frame):
        assert f"<th>{html.escape(column)}</th>" in page
    assert "data:image/png;base64," in page
