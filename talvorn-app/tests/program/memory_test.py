"""Memory that runs short, with the program itself under Xvfb and a limit on its address space.

Usage: memory_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The 40 x 40 x 12 grid frame solved at start-up under 1.25 GiB of address space: the 3D view's scene
cannot be built, the view says so ("Mémoire insuffisante pour construire la vue 3D"), the rest of
the window draws, and the run ends by itself with exit code 0; it is never taken for a failed
start, so no second process starts with the other renderer. SIGTERM sent to such a run ends it
within a few seconds with exit code 0. Under a limit too tight for the window to open, the run
ends with exit code 1 and "mémoire insuffisante" on standard error, never by a crash.

The program runs on two processors at most, as on the test machines: the software rasteriser's
threads and their heaps take address space of their own, one set a processor.
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, PROJECT, failures, check, environment, read_ppm,
    grid_project)

GIB = 1 << 30
# The address space of the grid's runs: the program and its libraries start in it, the solve's
# factorisation fits, the 3D view's vertex lists of every tube do not. On two processors the
# window opens from some 950 MB on and the scene fits from some 1.5 GB on; the middle leaves room
# either way for other builds of the libraries.
GRID_LIMIT = 1280 << 20
# Too little for the interface's fonts, enough for the libraries to load.
TIGHT_LIMIT = 800 << 20
# The warning colours of the Paper theme: the note's fill.
WARNING_FILL = (0xFB, 0xF3, 0xDE)


def two_processors():
    chosen = sorted(os.sched_getaffinity(0))[:2]

    def limit_child(address_space):
        def apply():
            os.sched_setaffinity(0, chosen)
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        return apply
    return limit_child


LIMITED = two_processors()


class Run:
    """The program started on `args` under `address_space`, its standard error in a file; watches
    for children it starts with the other renderer."""

    def __init__(self, name, args, extra, address_space):
        self.env, self.home = environment(extra)
        self.name = name
        self.err = open(os.path.join(self.home, "err.txt"), "w+", encoding="utf-8")
        self.started = time.monotonic()
        self.p = subprocess.Popen([EXE, *args], env=self.env, cwd=self.home,
                                  stdout=subprocess.DEVNULL, stderr=self.err,
                                  preexec_fn=LIMITED(address_space))
        self.relaunched = False
        self.children = set()

    def look_for_relaunch(self):
        """Whether a child of the program runs with TALVORN_FALLBACK in its environment."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                if parent != self.p.pid:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if b"TALVORN_FALLBACK=" in f.read():
                        self.relaunched = True
                        self.children.add(int(entry))
            except (OSError, ValueError, IndexError):
                continue

    def wait(self, timeout, until=None):
        """Polls until the process ends (its exit code) or `timeout` passes (None), looking for a
        relaunch meanwhile; `until` (a function of the log) ends the wait early with None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            code = self.p.poll()
            if code is not None:
                return code
            self.look_for_relaunch()
            if until is not None and until(self.log()):
                return None
            time.sleep(0.05)
        return None

    def log(self):
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def finish(self):
        """Ends the run if it still goes on, with any relaunched copy of it (SIGKILL), and returns
        its log."""
        for child in self.children:
            try:
                os.kill(child, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        log = self.log()
        self.err.close()
        return log


def warning_pixels(image, box):
    """How many pixels of `box` have the note's fill."""
    region = image.crop(box)
    return sum(1 for px in region.getdata() if all(abs(a - b) <= 3 for a, b in zip(px, WARNING_FILL)))


def grid_shows_the_shortage(project):
    shot = os.path.join(tempfile.mkdtemp(prefix="talvorn-memory-shot-"), "grille.ppm")
    run = Run("grid", [project], {"TALVORN_AUTOSOLVE": "1", "TALVORN_SCREENSHOT": shot,
                                  "TALVORN_SCREENSHOT_DELAY_S": "2"}, GRID_LIMIT)
    code = run.wait(240)
    took = time.monotonic() - run.started
    log = run.finish()
    check(code is not None and code < 128,
          f"grid under 1.25 GiB: the run ends by itself, exit code {code} below 128 ({took:.0f} s)")
    check(code == 0, f"grid under 1.25 GiB: the screenshot run ends normally (exit {code})")
    check("Mémoire insuffisante pour construire la vue 3D" in log,
          "grid under 1.25 GiB: the log says the 3D view's scene lacked memory")
    check("Échec du démarrage" not in log and "Arrêt sur erreur" not in log,
          "grid under 1.25 GiB: no start-up failure and no stop on an error is logged")
    check(not run.relaunched, "grid under 1.25 GiB: no second process with the other renderer")
    if os.path.exists(shot):
        image = read_ppm(shot)
        image.save(os.path.join(OUT, "memory-grid.png"))
        w, h = image.size
        # The note sits in the middle of the view, right of the side pane.
        filled = warning_pixels(image, (w // 3, h // 3, w - 40, 2 * h // 3))
        check(filled > 2000, f"grid under 1.25 GiB: the view shows the note ({filled} pixels of it)")
        top = image.crop((0, 0, w, 20)).convert("L")
        check(max(top.getdata()) > 200, "grid under 1.25 GiB: the menu bar still draws")
    else:
        check(False, "grid under 1.25 GiB: the screenshot is written")
    if code != 0:
        print(log[-3000:])


def sigterm_ends_it(project):
    """SIGTERM once the window shows the note: the solve may still run, its library's threads may
    still try for their buffers; the process is gone within a few seconds."""
    run = Run("sigterm", [project], {"TALVORN_AUTOSOLVE": "1"}, GRID_LIMIT)
    run.wait(180, until=lambda log: "Mémoire insuffisante pour construire la vue 3D" in log)
    shown = run.p.poll() is None and "Mémoire insuffisante" in run.log()
    check(shown, "SIGTERM under 1.25 GiB: the run is up with the note before the signal")
    code, took = None, None
    if shown:
        time.sleep(2)
        sent = time.monotonic()
        run.p.send_signal(signal.SIGTERM)
        code = run.wait(20)
        took = time.monotonic() - sent
    log = run.finish()
    if shown:
        check(code == 0, f"SIGTERM under 1.25 GiB: exit code {code}, after {took:.1f} s")
        check(code is not None and took < 8, "SIGTERM under 1.25 GiB: gone within a few seconds")
    check(not run.relaunched, "SIGTERM under 1.25 GiB: no second process with the other renderer")
    if code != 0:
        print(log[-3000:])


def tight_limit_says_so():
    run = Run("tight", [PROJECT], {"TALVORN_MESSAGE_BOX_TIMEOUT_MS": "1000"}, TIGHT_LIMIT)
    code = run.wait(60)
    log = run.finish()
    check(code == 1, f"800 MB: the start fails with exit code 1, no crash (exit {code})")
    check("mémoire insuffisante" in log, "800 MB: standard error says memory is short")
    check(not run.relaunched, "800 MB: no second process with the other renderer")
    if code != 1:
        print(log[-3000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="talvorn-memory-grid-")
    project = os.path.join(folder, "grille_40x40x12.talvorn")
    grid_project(project)
    grid_shows_the_shortage(project)
    sigterm_ends_it(project)
    tight_limit_says_so()
    print(f"memory: {time.monotonic() - started:.0f} s")
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
