"""Closing the program while a long analysis runs, with the program itself under Xvfb.

Usage: closing_jobs_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The configuration study of the benchmarks' 30 × 30 × 10 grid frame (with four configurations, so
sixteen combinations) and the sparse modal analysis of their 50 × 50 × 14 grid take many seconds;
closing the window while either runs (the desktop's close request, on the road of the window's
close button and of File → Quit alike) ends the process within 2 seconds with exit code 0, ten
times each, the close coming at a different moment of the analysis each time once the window
shows. The log says the job was stopped before it ended.
"""
import os
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, failures, check, environment, xdotool, main_window,
                             ask_to_close, grab, grid_project)

RUNS = 10
# The bound the program keeps between the close request and the end of the process.
LIMIT_S = 2.0


def log_of(err):
    err.flush()
    err.seek(0)
    return err.read()


def wait_for(err, text, process, timeout):
    """Waits until the program's log holds `text`; False when it ends or the time runs out."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if text in log_of(err):
            return True
        if process.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def drawn():
    """Whether the window shows its interface: the menu bar is painted (the screen is black
    until the first frames are drawn, which take a while on a large frame)."""
    bar = grab().crop((0, 0, 600, 20)).convert("L")
    return max(bar.getdata()) > 60


def close_during(name, project, extra, job, delays):
    """Starts the program on `project` RUNS times; once the job has started, the window shows and
    `delays[run]` seconds more have passed, asks the window to close and measures how long the
    process takes to end."""
    times, codes, problems = [], [], []
    for run, delay in enumerate(delays):
        env, home = environment(extra)
        with open(os.path.join(home, "err.txt"), "w+", encoding="utf-8") as err:
            p = subprocess.Popen([EXE, project], env=env, cwd=home, stdout=subprocess.DEVNULL,
                                 stderr=err, text=True)
            window = main_window(p, tries=600)
            started = bool(window) and wait_for(err, f"tâche de fond lancée : {job}", p, 120)
            if started:
                xdotool("windowfocus", "--sync", window)
                end = time.monotonic() + 60
                while not drawn() and time.monotonic() < end and p.poll() is None:
                    time.sleep(0.1)
                time.sleep(delay)
            if not started or p.poll() is not None:
                problems.append(f"run {run}: the job did not run (exit {p.poll()})")
                if p.poll() is None:
                    p.kill()
                p.wait()
                print(log_of(err)[-2000:])
                continue
            ask_to_close(window)
            asked = time.monotonic()
            try:
                code = p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                code = p.wait()
            elapsed = time.monotonic() - asked
            log = log_of(err)
        times.append(round(elapsed, 2))
        codes.append(code)
        print(f"        {name} run {run}: closed {delay:.1f} s after the window showed, gone after "
              f"{elapsed:.2f} s, exit {code}", flush=True)
        if f"tâche de fond arrêtée avant la fin : {job}" not in log:
            problems.append(f"run {run}: the log does not say the job was stopped")
        if elapsed > LIMIT_S or code != 0:
            print(log[-3000:])
    check(not problems, f"{name}: every run closed while the job ran ({problems})")
    check(len(times) == RUNS and all(t <= LIMIT_S for t in times),
          f"{name}: {RUNS} of {RUNS} runs gone within {LIMIT_S} s of closing ({times})")
    check(len(codes) == RUNS and all(c == 0 for c in codes),
          f"{name}: every run ends with exit code 0 ({codes})")


def main():
    os.makedirs(OUT, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="talvorn-closing-jobs-")
    study = grid_project(os.path.join(folder, "grille-30x30x10.talvorn"), 30, 30, 10, 4)
    modal = grid_project(os.path.join(folder, "grille-50x50x14.talvorn"), 50, 50, 14)
    # The close comes at a different moment each run: while the job prepares, orders, assembles,
    # factorises or (the modal analysis) iterates. On an idle machine the modal analysis ends
    # about 3 s after the window shows and the study a little later: every close comes before.
    close_during("study", study, {"TALVORN_STUDY": "1"}, "étude",
                 [0.15 * run for run in range(RUNS)])
    close_during("modal", modal, {"TALVORN_MODAL": "sparse"}, "analyse modale",
                 [0.2 * run for run in range(RUNS)])
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
