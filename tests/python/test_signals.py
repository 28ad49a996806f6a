"""kvx.convert in a Python program that gets a signal while it converts a
large file: whatever the signal and its moment, the file's name holds the old
file or the complete new one, and no temporary file is left beside it. A
signal left at its default ends the program as it would have (after the
cleanup); one the program handles itself is handled once the call returns;
SIGINT stops the conversion within the file and raises KeyboardInterrupt.

Each run is a Python program of its own (python3 -c), killed or not."""
import hashlib
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import time

import pytest

import kvx
from conftest import KVXGEN

TEMPORARY = "ZZZZ1234.KVX"

# Every signal that ends a process by default, crashes aside: Python leaves
# each at its default but SIGPIPE and SIGXFSZ, which the program below puts
# back to theirs, and SIGINT, which has its own test.
ENDING = [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
          signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGPIPE, signal.SIGXFSZ]
ENDING += [getattr(signal, name) for name in ("SIGPWR", "SIGSTKFLT", "SIGIO") if hasattr(signal, name)
           and sys.platform.startswith("linux")]
ENDING += [signal.SIGRTMIN, signal.SIGRTMAX]

# The program: signals as the test asks, then one conversion, and a line
# that says how it ended when it was not killed.
PROGRAM = """
import signal, sys
import kvx
mode, path = sys.argv[1], sys.argv[2]
for sig in (signal.SIGPIPE, signal.SIGXFSZ):
    signal.signal(sig, signal.SIG_DFL)
handled = []
if mode == "handler":
    signal.signal(signal.SIGTERM, lambda sig, frame: handled.append(sig))
    signal.signal(signal.SIGINT, lambda sig, frame: handled.append(sig))
print("ready", flush=True)
try:
    kvx.convert(path)
    print("converted", handled, flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", handled, flush=True)
"""


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 24):
            h.update(chunk)
    return h.hexdigest()


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A file of 300 MB, what it becomes, and how long its conversion takes."""
    where = tmp_path_factory.mktemp("signals")
    pristine = str(where / "PRISTINE")
    subprocess.run([KVXGEN, "--version", "1.18", "--size", "300M", "-o", pristine, "--expected", pristine + ".new"],
                   check=True, stdout=subprocess.DEVNULL)
    new = digest(pristine + ".new")
    os.remove(pristine + ".new")
    old = digest(pristine)
    work = where / "work"
    os.mkdir(work)
    os.link(pristine, work / "BIG.KVX")
    start = time.monotonic()
    kvx.convert(str(work / "BIG.KVX"))
    took = time.monotonic() - start
    assert digest(work / "BIG.KVX") == new
    os.remove(work / "BIG.KVX")
    yield pristine, old, new, took, work
    assert digest(pristine) == old, "a conversion wrote into its input"
    shutil.rmtree(where)


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT's default would write one


class Run:
    """One conversion of the large file in a program of its own. The input is
    a hard link of the pristine file: the conversion replaces the name, never
    the file, so the old file is the pristine one itself."""

    def __init__(self, large, mode="default"):
        self.pristine, self.old, self.new, _, self.work = large
        self.path = self.work / "BIG.KVX"
        for name in os.listdir(self.work):  # what a failed run left
            os.remove(self.work / name)
        os.link(self.pristine, self.path)
        self.p = subprocess.Popen([sys.executable, "-c", PROGRAM, mode, str(self.path)], stdout=subprocess.PIPE,
                                  text=True, preexec_fn=no_core)
        assert self.p.stdout.readline() == "ready\n"

    def when_converting(self):
        """Wait until the conversion has made its temporary file."""
        deadline = time.monotonic() + 10
        while not os.path.exists(self.work / TEMPORARY):
            assert time.monotonic() < deadline and self.p.poll() is None, "the conversion never began"
            time.sleep(0.0005)

    def end(self):
        """How the program ended, what it said, and whether the old file is
        left; the directory holds the file alone, old or completely new."""
        said = self.p.stdout.read()
        self.p.wait()
        assert sorted(os.listdir(self.work)) == ["BIG.KVX"]
        old = os.stat(self.path).st_ino == os.stat(self.pristine).st_ino
        if not old:
            assert digest(self.path) == self.new, "neither the old file nor the new one"
        os.remove(self.path)
        return self.p.returncode, said, old


@pytest.mark.parametrize("sig", ENDING, ids=lambda s: signal.Signals(s).name)
def test_a_signal_at_its_default_ends_the_program_and_leaves_no_temporary_file(large, sig):
    took = large[3]
    moments = random.Random(sig).sample(range(1000), 2)  # seeded: the same moments every run
    for moment in moments:
        run = Run(large)
        time.sleep(moment / 1000 * took * 1.2)
        run.p.send_signal(sig)
        status, said, old = run.end()
        # Killed by the signal: during the conversion after its cleanup, or
        # after the call (the default is back by then); or it came once the
        # program had ended.
        assert status == -sig or (status, said, old) == (0, "converted []\n", False), (status, said)


def test_a_signal_during_the_conversion_removes_its_temporary_file(large):
    """The moment made sure: the temporary file is there when the signal
    comes, and the conversion is far from done."""
    run = Run(large)
    run.when_converting()
    run.p.send_signal(signal.SIGTERM)
    status, _, old = run.end()
    assert status == -signal.SIGTERM and old


def test_interrupt_stops_the_conversion_within_the_file(large):
    run = Run(large)
    run.when_converting()
    run.p.send_signal(signal.SIGINT)
    status, said, old = run.end()
    assert (status, said) == (0, "KeyboardInterrupt []\n")
    assert old, "the conversion went on to the end of the file"


@pytest.mark.parametrize("moment", [0, 250, 500, 750, 1000, 1300])  # thousandths of a conversion
def test_interrupt_at_any_moment_leaves_the_old_or_the_new_file(large, moment):
    took = large[3]
    run = Run(large)
    time.sleep(moment / 1000 * took)
    run.p.send_signal(signal.SIGINT)
    _, said, old = run.end()
    # Late enough, the signal finds the call returned, the file converted:
    # the program ends by its KeyboardInterrupt later, or before it comes.
    assert said == "KeyboardInterrupt []\n" or (said.startswith("converted") and not old), said


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT], ids=lambda s: signal.Signals(s).name)
def test_a_handler_of_the_programs_own_runs_once_the_conversion_is_done(large, sig):
    run = Run(large, "handler")
    run.when_converting()
    run.p.send_signal(sig)
    status, said, old = run.end()
    assert (status, said, old) == (0, "converted [%d]\n" % sig, False)
