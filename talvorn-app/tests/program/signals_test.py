"""Termination signals, with the program itself under Xvfb.

Usage: signals_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

SIGTERM and SIGINT sent while a solve of the 40 x 40 x 12 grid frame is in its sparse ordering
(the moment the graph-partitioning library has its own SIGTERM handler installed, seen in the
process's caught-signal mask) end the run normally, ten runs each: exit code 0, no crash, no core
file. A second signal ends the process at once. SIGTERM with an unsaved edit, with or without the
close question on screen, ends the run normally and leaves the project file byte for byte as it
was.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, PROJECT, failures, check, environment, grab,
    main_window, ask_to_close, grid_project)

RUNS = 10
# The solve goes on to its end when the program cannot stop it sooner: the margins allow for it
# on a loaded machine.
EXIT_WAIT_S = 240


def caught_signals(pid):
    """The process's caught-signal mask (SigCgt of /proc/PID/status), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16)
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None


def sigterm_caught(pid):
    mask = caught_signals(pid)
    return mask is not None and mask & (1 << (signal.SIGTERM - 1)) != 0


class Program:
    """The program started on `args` with the extra variables, its standard error in a file."""

    def __init__(self, args, extra):
        self.env, self.home = environment(extra)
        self.err = open(os.path.join(self.home, "err.txt"), "w+")
        self.p = subprocess.Popen([EXE, *args], env=self.env, cwd=self.home,
                                  stdout=subprocess.DEVNULL, stderr=self.err)

    def wait(self, timeout):
        try:
            return self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def finish(self):
        """Ends it if it still runs (SIGKILL: nothing of the program's own road) and returns its
        log."""
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        self.err.seek(0)
        log = self.err.read()
        self.err.close()
        return log

    def cores(self):
        return [name for name in os.listdir(self.home) if name.startswith("core")]


def wait_for_ordering(program, limit_s=180):
    """Polls the caught-signal mask until SIGTERM shows (the ordering runs); False when the run
    ended or the time passed first."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        if program.p.poll() is not None:
            return False
        if sigterm_caught(program.p.pid):
            return True
        time.sleep(0.001)
    return False


def signal_during_ordering(project, signum, runs):
    name = signal.Signals(signum).name
    caught, normal = 0, 0
    for run in range(runs):
        program = Program([project], {"TALVORN_AUTOSOLVE": "1"})
        seen = wait_for_ordering(program)
        caught += seen
        if seen:
            program.p.send_signal(signum)
        code = program.wait(EXIT_WAIT_S)
        cores = program.cores()
        log = program.finish()
        ok = seen and code == 0 and not cores
        normal += ok
        if not ok:
            print(f"{name} run {run + 1}: ordering seen {seen}, exit {code}, cores {cores}")
            print(log[-2000:])
    check(caught == runs, f"{name}: the ordering step is caught in {caught} of {runs} runs")
    check(normal == runs, f"{name} during the ordering: {normal} of {runs} runs end with exit 0, "
                          "no crash, no core")


def second_signal_ends_at_once(project):
    program = Program([project], {"TALVORN_AUTOSOLVE": "1"})
    seen = wait_for_ordering(program)
    code = None
    if seen:
        program.p.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        if program.p.poll() is None:
            program.p.send_signal(signal.SIGTERM)
        code = program.wait(15)
    log = program.finish()
    check(seen, "second signal: the ordering step is caught")
    # Exit 0 when the first signal's orderly end was quick enough, else 128 + SIGTERM at once.
    check(code in (0, 128 + signal.SIGTERM),
          f"second signal: the process ends at once with 0 or 143, never by a crash (exit {code})")
    if code not in (0, 128 + signal.SIGTERM):
        print(log[-2000:])


def wait_drawn(program, limit_s=60):
    """Waits until the window shows something other than black (its first frames drew)."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end and program.p.poll() is None:
        if grab().convert("L").getextrema()[1] > 40:
            return True
        time.sleep(0.5)
    return False


def unsaved_edit_untouched():
    """A project edited at start-up (TALVORN_MIRROR mirrors its segments) and not saved, then
    SIGTERM, with and without the close question on screen: the run ends normally and the
    project file keeps its bytes."""
    for with_question in (False, True):
        what = "with the question" if with_question else "without the question"
        folder = tempfile.mkdtemp(prefix="talvorn-signals-edit-")
        project = os.path.join(folder, "cadre.talvorn")
        shutil.copy(PROJECT, project)
        with open(project, "rb") as f:
            before = f.read()
        program = Program([project], {"TALVORN_MIRROR": "xy"})
        window = main_window(program.p, tries=300)
        check(bool(window) and wait_drawn(program), f"edit {what}: the window shows")
        if not window:
            program.finish()
            continue
        if with_question:
            ask_to_close(window)
            time.sleep(3)
            grab().save(os.path.join(OUT, "signals-question.png"))
            check(program.p.poll() is None, f"edit {what}: the question keeps the program open")
        program.p.send_signal(signal.SIGTERM)
        code = program.wait(60)
        log = program.finish()
        with open(project, "rb") as f:
            after = f.read()
        check(code == 0, f"edit {what}: SIGTERM ends the run normally (exit {code})")
        check(after == before, f"edit {what}: the project file is byte for byte as it was")
        check(sorted(os.listdir(folder)) == ["cadre.talvorn"],
              f"edit {what}: nothing else is written beside it ({sorted(os.listdir(folder))})")
        if code != 0:
            print(log[-2000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    started = time.monotonic()
    unsaved_edit_untouched()
    folder = tempfile.mkdtemp(prefix="talvorn-signals-grid-")
    project = os.path.join(folder, "grille_40x40x12.talvorn")
    grid_project(project)
    signal_during_ordering(project, signal.SIGTERM, RUNS)
    signal_during_ordering(project, signal.SIGINT, RUNS)
    second_signal_ends_at_once(project)
    print(f"signals: {time.monotonic() - started:.0f} s")
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
