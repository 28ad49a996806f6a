"""The current format version is written in one place, format/sections.h
(current_version_hundredths), and everything else that means it takes it from
there or is made from it. This fails on every line that spells it in a file
CONTRIBUTING.md does not list as one allowed to: such a line would go on
naming the old version after the next one.

    current_version_spelling.py SOURCE_DIR"""
import fnmatch
import os
import re
import subprocess
import sys

source = sys.argv[1]


def read(path):
    with open(os.path.join(source, path), encoding="utf-8") as f:
        return f.read()


hundredths = re.search(r"^inline constexpr int current_version_hundredths = (\d{3});$", read("format/sections.h"), re.M)
if not hundredths:
    sys.exit("no current_version_hundredths in format/sections.h")
h = hundredths.group(1)
text = h[0] + "." + h[1:]
# The version with two decimals, not inside a longer number (a minus sign or
# a digit before it, a digit after it), and the characters of a header spelled
# one at a time, in quotes and separated by commas.
spellings = re.compile(r"(?<![\w.\-])" + re.escape(text) + r"(?![\w])|'" + "', *'".join(re.escape(c) for c in text) + "'")

# The list in CONTRIBUTING.md: the items after its marker line.
allowed = []
lines = read("CONTRIBUTING.md").split("\n")
marker = [i for i, line in enumerate(lines) if line.strip() == "<!-- the files that spell the current version -->"]
if len(marker) != 1:
    sys.exit("CONTRIBUTING.md has no list of the files that spell the current version")
for line in lines[marker[0] + 1:]:
    m = re.match(r"^- `([^`]+)`", line)
    if not m:
        break
    allowed.append(m.group(1))
if not allowed:
    sys.exit("the list of the files that spell the current version in CONTRIBUTING.md is empty")


def files():
    try:
        out = subprocess.run(["git", "-C", source, "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        return [p for p in out.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, names in os.walk(source):
            rel = os.path.relpath(top, source)
            dirs[:] = [d for d in dirs if d not in (".git", "node_modules") and
                       not (rel == "." and (d.startswith("build") or d == "scratch"))]
            found += [os.path.normpath(os.path.join(rel, n)) for n in names]
        return found


faults = []
for path in sorted(set(files())):
    if any(fnmatch.fnmatchcase(path, pattern) for pattern in allowed):
        continue
    try:
        content = read(path)
    except (UnicodeDecodeError, FileNotFoundError, IsADirectoryError):
        continue  # binary (the sample), or gone since the listing
    for number, line in enumerate(content.split("\n"), 1):
        if spellings.search(line):
            faults.append("%s:%d: %s" % (path, number, line.strip()))
if faults:
    print("The current version %s is spelled outside the files CONTRIBUTING.md allows:" % text)
    print("\n".join(faults))
    print("Take it from format/sections.h (or the generator's current_version_text in a test), "
          "or add the file to CONTRIBUTING.md's list.")
    sys.exit(1)
