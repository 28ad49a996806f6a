#!/usr/bin/env python3
"""kvx.read(path).values against numpy.fromfile reading the same bytes as a
structured array of data entries, and the peak memory of kvx.read(path).data.
Run by bench/run --python-only, with the module's directory on PYTHONPATH.

    python_read.py time ROUNDS FILE...   medians of alternating rounds, in ms
    python_read.py peak kvx|numpy|none FILE
                                         one reading, for /usr/bin/time -v:
                                         kvx (.values and .data), numpy, or
                                         nothing but the imports
"""
import statistics
import sys
import time

import numpy
import pandas  # noqa: F401  (imported in every case, so that peaks compare)

import kvx

ENTRY = numpy.dtype([("x", "<f4"), ("flag", "u1")])


def with_kvx(path):
    return kvx.read(path).values


def with_numpy(path):
    return numpy.fromfile(path, dtype=ENTRY)


def timed(read, path):
    start = time.perf_counter()
    array = read(path)
    took = time.perf_counter() - start
    del array
    return took


if sys.argv[1] == "time":
    rounds = int(sys.argv[2])
    for path in sys.argv[3:]:
        with open(path, "rb") as f:  # in the page cache before the first round
            while f.read(1 << 24):
                pass
        times = {"kvx": [], "numpy": []}
        for r in range(rounds):
            order = [("kvx", with_kvx), ("numpy", with_numpy)]
            for name, read in order if r % 2 == 0 else reversed(order):
                times[name].append(timed(read, path))
        k, n = statistics.median(times["kvx"]), statistics.median(times["numpy"])
        print(f"{path}: kvx.read().values {k * 1e3:8.1f} ms | numpy.fromfile {n * 1e3:8.1f} ms | "
              f"ratio {k / n:5.2f} (target <= 1.5)")
elif sys.argv[1] == "peak":
    how, path = sys.argv[2], sys.argv[3]
    if how == "kvx":
        d = kvx.read(path)
        frame = d.data
        assert numpy.shares_memory(frame, d.values)
        print(d.values.nbytes + d.flags.nbytes)
    elif how == "numpy":
        print(with_numpy(path).nbytes)
    else:
        print(0)
