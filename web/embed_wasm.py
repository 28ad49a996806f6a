"""Embeds the compiled module in a script of its own, so that the page needs
no request for it (from file:// none could be made) and no data: URL that a
strict security policy would refuse to fetch.

    python3 embed_wasm.py MODULE.wasm OUT.js
"""
import base64
import sys

with open(sys.argv[1], "rb") as f:
    data = base64.b64encode(f.read()).decode("ascii")
with open(sys.argv[2], "w", encoding="ascii") as f:
    f.write("'use strict';\n// The compiled library, base64.\nconst kvxWasm = Uint8Array.from(atob('")
    f.write(data)
    f.write("'), (c) => c.charCodeAt(0));\n")
