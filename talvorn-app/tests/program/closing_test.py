"""Closing the program and writing its files, with the program itself under Xvfb.

Usage: closing_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

A close request from the desktop (the window manager's WM_DELETE_WINDOW message, sent here as a
window manager would) with an edited project shows the question and leaves the program running;
a project opened through a symbolic link and saved with Ctrl+S keeps the link and updates the file
it points to; the automated export under a file-size limit keeps the old files whole and leaves
no temporary file; a damaged project on the command line shows the Error window; a close request
while a study runs ends the run normally. Screenshots are kept in OUTPUT_DIR as PNG files for a
person to look at.
"""
import ctypes
import ctypes.util
import functools
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, DATA, WIDTH, HEIGHT, PROJECT, failures, check, environment,
    xdotool, key, grab, main_window)

STUDY_PROJECT = os.path.join(DATA, "study_frame.talvorn")
# The close question and the save dialog take a few frames to show: keys are held a little longer.
key = functools.partial(key, hold=0.3, settle=0.8)


def ask_to_close(window):
    """Sends the window WM_DELETE_WINDOW, as a window manager does for its close button."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Run:
    """The program started on `args` with the extra variables, its window found and focused."""

    def __init__(self, args, extra=None, preexec=None):
        self.env, self.home = environment(extra or {})
        # Under a file-size limit the log could not grow in a file: it goes through a pipe then.
        self.err = None if preexec else open(os.path.join(self.home, "err.txt"), "w+")
        self.p = subprocess.Popen([EXE, *args], env=self.env, cwd=self.home,
                                  stdout=subprocess.DEVNULL,
                                  stderr=self.err if self.err else subprocess.PIPE, text=True,
                                  preexec_fn=preexec)
        self.window = main_window(self.p, tries=150)
        if self.window:
            xdotool("windowfocus", "--sync", self.window)
            time.sleep(2.5)  # the first frames, slow on a loaded machine

    def running(self):
        return self.p.poll() is None

    def wait(self, timeout=60):
        try:
            return self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.running():
            self.p.terminate()
        if not self.err:
            try:
                return self.p.communicate(timeout=20)[1]
            except subprocess.TimeoutExpired:
                self.p.kill()
                return self.p.communicate()[1]
        if self.wait(20) is None:
            self.p.kill()
            self.p.wait()
        self.err.seek(0)
        log = self.err.read()
        self.err.close()
        return log


def delete_a_segment(run, segment):
    """With the segment selected at start-up, Delete over the 3D view deletes it."""
    xdotool("mousemove", "750", "480")
    time.sleep(0.4)
    key("Delete")


def segments_in(path):
    with open(path, encoding="utf-8") as f:
        return sorted(int(k) for k in json.load(f)["segments"])


def close_question():
    """An edited project: the close request shows the question and the program stays; Escape
    cancels it; File → Quit would do the same (tested headless)."""
    folder = tempfile.mkdtemp(prefix="talvorn-closing-question-")
    project = os.path.join(folder, "cadre.talvorn")
    shutil.copy(PROJECT, project)
    run = Run([project], {"TALVORN_SELECT_SEG": "8"})
    check(bool(run.window), "question: the window is found")
    before = grab()
    delete_a_segment(run, 8)
    ask_to_close(run.window)
    time.sleep(2)
    asked = grab()
    asked.save(os.path.join(OUT, "closing-question.png"))
    check(run.running(), "question: the program is still running after the close request")
    centre = (WIDTH // 2 - 200, HEIGHT // 2 - 60, WIDTH // 2 + 200, HEIGHT // 2 + 60)
    check(asked.crop(centre).tobytes() != before.crop(centre).tobytes(),
          "question: a window shows in the middle of the screen")
    key("Escape")
    time.sleep(1)
    cancelled = grab()
    cancelled.save(os.path.join(OUT, "closing-cancelled.png"))
    check(run.running(), "question: Escape cancels, the program still runs")
    check(segments_in(project) == [7, 8, 9], "question: the file on disk is untouched")
    # Without changes (saved now) the close request ends the run at once, normally.
    xdotool("mousemove", "750", "480")
    key("ctrl", "s")
    time.sleep(1)
    check(segments_in(project) == [7, 9], "question: Ctrl+S saved the edit")
    ask_to_close(run.window)
    code = run.wait(30)
    check(code == 0, f"question: once saved the close request ends the run (exit {code})")
    log = run.stop()
    if failures:
        print(log[-3000:])


def symbolic_link():
    """A project opened through a symbolic link and saved with Ctrl+S: the link stays, the file
    it points to holds the save."""
    folder = tempfile.mkdtemp(prefix="talvorn-closing-link-")
    os.makedirs(os.path.join(folder, "etudes"))
    os.makedirs(os.path.join(folder, "bureau"))
    real = os.path.join(folder, "etudes", "cadre.talvorn")
    shutil.copy(PROJECT, real)
    os.chmod(real, 0o640)
    link = os.path.join(folder, "bureau", "cadre.talvorn")
    os.symlink("../etudes/cadre.talvorn", link)
    run = Run([link], {"TALVORN_SELECT_SEG": "9"})
    check(bool(run.window), "link: the window is found")
    delete_a_segment(run, 9)
    xdotool("mousemove", "750", "480")
    key("ctrl", "s")
    time.sleep(1.5)
    log = run.stop()
    check(os.path.islink(link), "link: the symbolic link is still a link")
    check(segments_in(real) == [7, 8], f"link: the file it points to holds the save")
    check(oct(os.stat(real).st_mode & 0o777) == oct(0o640), "link: the file keeps its permissions")
    check(sorted(os.listdir(os.path.join(folder, "etudes"))) == ["cadre.talvorn"] and
          os.listdir(os.path.join(folder, "bureau")) == ["cadre.talvorn"],
          "link: no temporary file is left")
    if failures:
        print(log[-3000:])


def limited_export():
    """TALVORN_EXPORT under a file-size limit smaller than the new files: the program goes on,
    the old files are byte-identical and no temporary file is left."""
    out = tempfile.mkdtemp(prefix="talvorn-closing-export-")
    old = {}
    for name in ("modele.stp", "modele.bdf"):
        data = bytes((i * 7 + 3) % 256 for i in range(20000))
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        old[name] = data

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))

    run = Run([STUDY_PROJECT], {"TALVORN_EXPORT": out}, preexec=limit)
    time.sleep(2)
    alive = run.running()
    log = run.stop()
    check(alive, "export: a file-size limit does not end the program")
    for name, data in old.items():
        with open(os.path.join(out, name), "rb") as f:
            check(f.read() == data, f"export: {name} is the old file, byte for byte")
    check(sorted(os.listdir(out)) == ["modele.bdf", "modele.stp"],
          f"export: no temporary file is left ({sorted(os.listdir(out))})")
    failed = [line for line in log.splitlines() if "fichier non écrit" in line]
    check(len(failed) == 2 and all("Fichier trop grand" in line for line in failed),
          f"export: the refused files are logged with the system's reason ({failed})")


def damaged_project():
    """A damaged project on the command line shows the Error window with the reader's text."""
    folder = tempfile.mkdtemp(prefix="talvorn-closing-damaged-")
    damaged = os.path.join(folder, "abime.talvorn")
    with open(PROJECT, encoding="utf-8") as f:
        text = f.read()
    with open(damaged, "w", encoding="utf-8") as f:
        f.write(text[: len(text) // 2])
    plain = Run([])
    fresh = grab()
    plain.stop()
    run = Run([damaged])
    shown = grab()
    shown.save(os.path.join(OUT, "closing-damaged-project.png"))
    log = run.stop()
    centre = (WIDTH // 2 - 150, HEIGHT // 2 - 40, WIDTH // 2 + 150, HEIGHT // 2 + 40)
    check(shown.crop(centre).tobytes() != fresh.crop(centre).tobytes(),
          "damaged: a window shows in the middle of the screen")
    check("non ouvert" in log and "Fichier projet invalide" in log,
          "damaged: the reason is the reader's text")


def close_during_study():
    """A close request while the study runs: the run ends normally, whatever the study does."""
    run = Run([STUDY_PROJECT], {"TALVORN_STUDY": "1"})
    check(bool(run.window), "study: the window is found")
    ask_to_close(run.window)
    code = run.wait(120)
    log = run.stop()
    check(code == 0, f"study: closing during the study ends the run normally (exit {code})")
    if code != 0:
        print(log[-3000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    close_question()
    symbolic_link()
    limited_export()
    damaged_project()
    close_during_study()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
