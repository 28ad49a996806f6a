"""Every quoted include names its header by its path from the root of the
tree ("format/sections.h"), so that a reader sees which layer it comes from
and two headers of one name cannot be mistaken for each other. The
independent models of the format (the generator, the dump's checks) include
nothing of the project outside their own files, since the root as include
directory would let one slip in unseen.

    include_folders.py SOURCE_DIR"""
import os
import re
import subprocess
import sys

source = sys.argv[1]
files = subprocess.run(["git", "-C", source, "ls-files", "*.cpp", "*.h", "*.hpp"], capture_output=True, text=True,
                       check=True).stdout.split()
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Each model's files, and the only headers of the project they may include.
models = {"tools/kvxgen/": "tools/kvxgen/", "fuzz/dump_checks.": "fuzz/dump_checks."}
faults = []
for f in files:
    with open(os.path.join(source, f), encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            m = include.match(line)
            if not m:
                continue
            name = m.group(1)
            model = [own for start, own in models.items() if f.startswith(start)]
            if model and not name.startswith(model[0]):
                faults.append(f"{f}:{number}: #include \"{name}\" takes an independent model's side from the project")
                continue
            if os.path.isfile(os.path.join(source, name)):
                continue
            faults.append(f"{f}:{number}: #include \"{name}\" names no file from the root of the tree")
for x in faults:
    print(x)
sys.exit(1 if faults else 0)
