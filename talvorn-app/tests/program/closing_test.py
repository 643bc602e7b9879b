"""Closing the program and writing its files, with the program itself under Xvfb.

Usage: closing_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

A close request from the desktop (the window manager's WM_DELETE_WINDOW message, sent here as a
window manager would) with an edited project shows the question and leaves the program running,
in a window started by TALVORN_IMPORT too, while a screenshot run closes at once;
a project opened through a symbolic link and saved with Ctrl+S keeps the link and updates the file
it points to; the automated export under a file-size limit keeps the old files whole and leaves
no temporary file, and into a full file system it shows the Error window and ends a screenshot
run with code 3; a save that must be written in place (its folder takes no new file) on a full
disk is refused, shown, and leaves the project byte for byte; a damaged project on the command line shows the Error window; a close request
while a study runs ends the run normally. Screenshots are kept in OUTPUT_DIR as PNG files for a
person to look at.
"""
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
                             xdotool, key, grab, main_window, ask_to_close, near, read_ppm,
                             grid_project)

STUDY_PROJECT = os.path.join(DATA, "study_frame.talvorn")
# The close question and the save dialog take a few frames to show: keys are held a little longer.
key = functools.partial(key, hold=0.3, settle=0.8)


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
            self.wait_drawn()

    def wait_drawn(self, limit=10):
        """Waits until the window shows its menu bar and two pictures 0.3 s apart agree: the first
        frames are slow on a loaded machine."""
        end = time.monotonic() + limit
        time.sleep(1)
        last = None
        while time.monotonic() < end and self.running():
            picture = grab()
            bar = picture.crop((0, 0, 600, 20)).convert("L")
            if max(bar.getdata()) > 60 and last is not None and picture.tobytes() == last:
                return
            last = picture.tobytes()
            time.sleep(0.3)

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


# Two straight edges of a wireframe, in millimetres.
WIREFRAME_STEP = """ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('two edges'),'2;1');
FILE_NAME('deux_barres','2026-01-01T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));
ENDSEC;
DATA;
#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
#2=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));
#10=CARTESIAN_POINT('',(0.,0.,0.));
#11=CARTESIAN_POINT('',(1000.,0.,0.));
#12=CARTESIAN_POINT('',(1000.,0.,800.));
#13=VERTEX_POINT('',#10);
#14=VERTEX_POINT('',#11);
#15=VERTEX_POINT('',#12);
#16=DIRECTION('',(1.,0.,0.));
#17=VECTOR('',#16,1.);
#18=LINE('',#10,#17);
#19=EDGE_CURVE('',#13,#14,#18,.T.);
#20=DIRECTION('',(0.,0.,1.));
#21=VECTOR('',#20,1.);
#22=LINE('',#11,#21);
#23=EDGE_CURVE('',#14,#15,#22,.T.);
#50=CONNECTED_EDGE_SET('',(#19,#23));
#51=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2))REPRESENTATION_CONTEXT('',''));
#52=EDGE_BASED_WIREFRAME_SHAPE_REPRESENTATION('',(#53),#51);
#53=EDGE_BASED_WIREFRAME_MODEL('',(#50));
ENDSEC;
END-ISO-10303-21;
"""


def imported_window_asks():
    """A window started with TALVORN_IMPORT is one a person works in: edited, its close request
    shows the question and the program stays; a screenshot run, which ends by itself, closes at
    once on the same request with its import unsaved."""
    folder = tempfile.mkdtemp(prefix="talvorn-closing-import-")
    step = os.path.join(folder, "deux_barres.stp")
    with open(step, "w", encoding="ascii") as f:
        f.write(WIREFRAME_STEP)
    run = Run([], {"TALVORN_IMPORT": step})
    check(bool(run.window), "import: the window is found")
    before = grab()
    xdotool("mousemove", "750", "480")
    key("ctrl", "z")  # undoes the import: an edit of the window's model all the same
    key("ctrl", "y")
    ask_to_close(run.window)
    time.sleep(2)
    asked = grab()
    asked.save(os.path.join(OUT, "closing-import-question.png"))
    check(run.running(), "import: the close request with unsaved changes leaves the program open")
    centre = (WIDTH // 2 - 200, HEIGHT // 2 - 60, WIDTH // 2 + 200, HEIGHT // 2 + 60)
    check(asked.crop(centre).tobytes() != before.crop(centre).tobytes(),
          "import: the question shows in the middle of the screen")
    log = run.stop()
    if failures:
        print(log[-3000:])

    shot = os.path.join(folder, "capture.ppm")
    run = Run([], {"TALVORN_IMPORT": step, "TALVORN_SCREENSHOT": shot,
                   "TALVORN_SCREENSHOT_DELAY_S": "30"})
    check(bool(run.window), "import with screenshot: the window is found")
    started = time.monotonic()
    ask_to_close(run.window)
    code = run.wait(20)
    waited = time.monotonic() - started
    log = run.stop()
    check(code == 0 and waited < 15,
          f"import with screenshot: the close request ends the run at once (exit {code}, "
          f"{waited:.1f} s)")
    if code != 0:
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


def full_disk_export():
    """TALVORN_EXPORT into a full file system with TALVORN_SCREENSHOT: the old files stay, the
    Error window is in the screenshot, and the run ends with the code of a failed automated
    output (3) instead of 0."""
    mount = tempfile.mkdtemp(prefix="talvorn-closing-full-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        print(f"skipped  full disk: tmpfs cannot be mounted here ({mounted.stderr.strip()})")
        return
    try:
        old = {}
        for name in ("modele.stp", "modele.bdf"):
            data = bytes((i * 5 + 1) % 256 for i in range(3000))
            with open(os.path.join(mount, name), "wb") as f:
                f.write(data)
            old[name] = data
        try:
            with open(os.path.join(mount, "plein"), "wb", buffering=0) as f:
                while True:
                    f.write(b"\0" * 4096)
        except OSError:
            pass  # the file system is full
        shots = {}
        codes = {}
        for label, folder in (("full", mount), ("free", tempfile.mkdtemp(prefix="talvorn-free-"))):
            shot = os.path.join(OUT, f"closing-export-{label}.ppm")
            env, home = environment({"TALVORN_EXPORT": folder, "TALVORN_SCREENSHOT": shot,
                                     "TALVORN_SCREENSHOT_DELAY_S": "1.5"})
            with open(os.path.join(home, "err.txt"), "w+") as err:
                p = subprocess.Popen([EXE, STUDY_PROJECT], env=env, cwd=home,
                                     stdout=subprocess.DEVNULL, stderr=err)
                try:
                    codes[label] = p.wait(timeout=90)
                except subprocess.TimeoutExpired:
                    p.kill()
                    codes[label] = p.wait()
                err.seek(0)
                log = err.read()
            if os.path.exists(shot):
                shots[label] = read_ppm(shot)
                shots[label].save(shot[:-4] + ".png")
            if label == "full":
                failed = [line for line in log.splitlines() if "fichier non écrit" in line]
                check(len(failed) == 2, f"full disk: both refused files are logged ({failed})")
        check(codes.get("full") == 3, f"full disk: the run ends with code 3 ({codes.get('full')})")
        check(codes.get("free") == 0, f"free disk: the run ends with code 0 ({codes.get('free')})")
        for name, data in old.items():
            with open(os.path.join(mount, name), "rb") as f:
                check(f.read() == data, f"full disk: {name} is the old file, byte for byte")
        check(sorted(os.listdir(mount)) == ["modele.bdf", "modele.stp", "plein"],
              f"full disk: no temporary file is left ({sorted(os.listdir(mount))})")
        if "full" in shots and "free" in shots:
            # The Error window sits in the middle of the window; the run that could write shows
            # the plain view there.
            centre = (WIDTH // 2 - 150, HEIGHT // 2 - 40, WIDTH // 2 + 150, HEIGHT // 2 + 40)
            full, free = shots["full"].crop(centre), shots["free"].crop(centre)
            differing = sum(1 for a, b in zip(full.getdata(), free.getdata())
                            if not near(a, b, 8))
            check(differing > full.width * full.height // 10,
                  f"full disk: the Error window is in the screenshot ({differing} pixels differ)")
        else:
            check(False, f"full disk: both screenshots are written ({sorted(shots)})")
    finally:
        subprocess.run(["umount", mount], capture_output=True)


def full_disk_save_in_place():
    """A project in a folder that takes no new file, on a full disk: Ctrl+S after an edit that
    makes the project longer cannot make room for it, so the save is refused, the Error window
    says so, and the project stays byte for byte as it was."""
    base = tempfile.mkdtemp(prefix="talvorn-closing-in-place-")
    disk, folder = os.path.join(base, "disque"), os.path.join(base, "dossier")
    os.makedirs(disk)
    os.makedirs(folder)
    mounts = []

    def mount(*args):
        done = subprocess.run(["mount", *args], capture_output=True, text=True)
        if done.returncode == 0 and "remount,ro" not in args:
            mounts.append(args[-1])
        return done

    mounted = mount("-t", "tmpfs", "-o", "size=256k", "tmpfs", disk)
    if mounted.returncode != 0:
        print(f"skipped  save in place: tmpfs cannot be mounted here ({mounted.stderr.strip()})")
        return
    try:
        saved = os.path.join(disk, "cadre.talvorn")
        grid_project(saved, 4, 4, 3, loaded=False, indent=2)
        try:
            with open(os.path.join(disk, "plein"), "wb", buffering=0) as f:
                while True:
                    f.write(b"\0" * 4096)
        except OSError:
            pass  # the file system is full
        # The project's folder is a read-only file system (no temporary file can be made there,
        # whoever the user) on which the project of the full disk is bound: it may be written.
        project = os.path.join(folder, "cadre.talvorn")
        mount("-t", "tmpfs", "-o", "size=64k", "tmpfs", folder)
        open(project, "w").close()
        for step in (("-o", "remount,ro", folder), ("--bind", saved, project)):
            done = mount(*step)
            if done.returncode != 0:
                print(f"skipped  save in place: mount {' '.join(step)}: {done.stderr.strip()}")
                return
        with open(saved, "rb") as f:
            old = f.read()
        # The mirror doubles the frame, so the project to write is longer than the old one.
        run = Run([project], {"TALVORN_MIRROR": "xy"})
        check(bool(run.window), "save in place: the window is found")
        xdotool("mousemove", "750", "480")
        time.sleep(0.5)
        before = grab()
        key("ctrl", "s")
        time.sleep(2)
        after = grab()
        after.save(os.path.join(OUT, "closing-save-in-place-full.png"))
        still = run.running()
        log = run.stop()
        check(still, "save in place: the refused save leaves the program running")
        with open(saved, "rb") as f:
            check(f.read() == old, "save in place: the project is the old file, byte for byte")
        check(os.listdir(folder) == ["cadre.talvorn"], "save in place: no other file is made")
        check("écrit sur place" in log, "save in place: the log says the file was to be written "
              "in place")
        centre = (WIDTH // 2 - 150, HEIGHT // 2 - 40, WIDTH // 2 + 150, HEIGHT // 2 + 40)
        a, b = after.crop(centre), before.crop(centre)
        differing = sum(1 for x, y in zip(a.getdata(), b.getdata()) if not near(x, y, 8))
        check(differing > a.width * a.height // 10,
              f"save in place: the Error window shows the refusal ({differing} pixels differ)")
        if failures:
            print(log[-3000:])
    finally:
        for point in reversed(mounts):
            subprocess.run(["umount", point], capture_output=True)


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
    imported_window_asks()
    symbolic_link()
    limited_export()
    full_disk_export()
    full_disk_save_in_place()
    damaged_project()
    close_during_study()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
