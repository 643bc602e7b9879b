"""The Vulkan relaunch under Xvfb, with OpenGL 3.3 refused: termination signals and exit codes.

Usage: fallback_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The first process relaunches the program with Vulkan (lavapipe) and waits for it. SIGTERM to the
first process's pid, or to the whole process group, ends both processes in order (exit code 0)
within the orderly end's limit; SIGKILL to the first process ends the relaunched run too. A
relaunched run that drew and then ended with its own code (2: a screenshot that cannot be written)
gives that code to the program, with no start-up failure reported.
"""
import os
import signal
import subprocess
import sys
import time

from program_support import EXE, OUT, PROJECT, failures, check, environment, grab, main_window

LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
# OpenGL 3.3 refused (Mesa gives 3.0), a Vulkan device: the relaunch draws the window.
# A failure box closes itself.
FALLBACK = {"MESA_GL_VERSION_OVERRIDE": "3.0", "VK_ICD_FILENAMES": LAVAPIPE,
            "VK_DRIVER_FILES": LAVAPIPE, "TALVORN_MESSAGE_BOX_TIMEOUT_MS": "300"}
# The orderly end's limit (6 s) and the time the first process gives the relaunched run beyond
# it (2 s), with a margin for a loaded machine.
END_LIMIT_S = 12


def alive(pid):
    """Whether the process runs (a zombie counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children", encoding="ascii") as f:
                found += [int(c) for c in f.read().split()]
    except (FileNotFoundError, ProcessLookupError):
        pass
    return found


class Program:
    """The program on the portal frame with OpenGL refused, in a process group of its own, its
    standard error in a file."""

    def __init__(self, extra=None):
        self.env, self.home = environment({**FALLBACK, **(extra or {})})
        self.err = open(os.path.join(self.home, "err.txt"), "w+")
        self.p = subprocess.Popen([EXE, PROJECT], env=self.env, cwd=self.home,
                                  stdout=subprocess.DEVNULL, stderr=self.err,
                                  start_new_session=True)

    def relaunched_run(self, limit_s=60):
        """The relaunched run's pid once its window shows something other than black; None when
        it did not."""
        end = time.monotonic() + limit_s
        while time.monotonic() < end and self.p.poll() is None:
            runs = children(self.p.pid)
            if runs and main_window(self.p, tries=1) and \
                    grab().convert("L").getextrema()[1] > 40:
                return runs[0]
            time.sleep(0.3)
        return None

    def wait(self, timeout):
        try:
            return self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def finish(self, run=None):
        """Ends whatever still runs (SIGKILL to the group) and returns the log."""
        if run is not None and alive(run):
            os.kill(run, signal.SIGKILL)
        if self.p.poll() is None:
            os.killpg(self.p.pid, signal.SIGKILL)
            self.p.wait()
        self.err.seek(0)
        log = self.err.read()
        self.err.close()
        return log


def gone_within(pid, limit_s):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        if not alive(pid):
            return True
        time.sleep(0.05)
    return not alive(pid)


def termination(name, send):
    """`send(program)` once the relaunched run drew: the whole program ends in order."""
    program = Program()
    run = program.relaunched_run()
    check(run is not None, f"{name}: the relaunched run draws the window")
    if run is None:
        print(program.finish()[-3000:])
        return
    started = time.monotonic()
    send(program)
    code = program.wait(END_LIMIT_S)
    took = time.monotonic() - started
    run_gone = gone_within(run, 1)
    log = program.finish(run)
    check(code == 0, f"{name}: the program ends in order within {END_LIMIT_S} s "
                     f"(exit {code}, {took:.1f} s)")
    check(run_gone, f"{name}: the relaunched run ended too")
    # Each process heard one request.
    check(log.count("reçu : fermeture du programme") == 2,
          f"{name}: both processes heard the request once")
    check("n'a pas pu démarrer" not in log, f"{name}: no start-up failure is reported")
    if code != 0 or not run_gone:
        print(log[-3000:])


def first_process_killed():
    """SIGKILL to the first process: the relaunched run is not left on its own."""
    program = Program()
    run = program.relaunched_run()
    check(run is not None, "SIGKILL: the relaunched run draws the window")
    if run is None:
        print(program.finish()[-3000:])
        return
    program.p.kill()
    program.p.wait()
    ended = gone_within(run, END_LIMIT_S)
    log = program.finish(run)
    check(ended, f"SIGKILL to the first process: the relaunched run ends within {END_LIMIT_S} s")
    if not ended:
        print(log[-3000:])


def own_exit_code():
    """A relaunched run that drew, then ended with its own code: the program's code."""
    program = Program({"TALVORN_SCREENSHOT": "/nonexistent-talvorn/shot.ppm"})
    code = program.wait(120)
    log = program.finish()
    check(code == 2, f"unwritable screenshot through the relaunch: exit code {code}")
    check("capture d'écran non écrite" in log, "unwritable screenshot: the error is logged")
    check("n'a pas pu démarrer" not in log and "échec du démarrage" not in log,
          "unwritable screenshot: no start-up failure is reported")
    if code != 2:
        print(log[-3000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    termination("SIGTERM to the first process", lambda program: program.p.terminate())
    termination("SIGTERM to the process group",
                lambda program: os.killpg(program.p.pid, signal.SIGTERM))
    first_process_killed()
    own_exit_code()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)
    print("all passed")


main()
