"""Unsaved work is never dropped unasked, with the program itself under Xvfb and real clicks and
keys.

Usage: unsaved_work_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

With an edited project, Fichier → Nouveau and Ctrl+O show the question before anything is
replaced: "Annuler" leaves the program as it was, "Ne pas enregistrer" goes on with the file on
disk untouched byte for byte, "Enregistrer" writes the edit first and then goes on. Each kind of
edit, those that raise no revision among them (a load case's name and tick boxes, the weld
tolerance, a section's name and colour, a sensor, a configuration), makes Fichier → Quitter ask,
with the file on disk untouched.
Screenshots are kept in OUTPUT_DIR as PNG files for a person to look at.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, PROJECT, failures, check, environment, xdotool, grab,
                             main_window)

# Where things lie on the screen (the window at the top left of the server, one point a pixel),
# as the French preparation screenshots show them.
FILE_MENU = (148, 10)
NEW = (152, 28)
QUIT = (148, 325)
MODEL_TAB = (37, 35)
LIBRARY_TAB = (120, 35)
CASES_TAB = (202, 35)
STUDY_TAB = (269, 35)
CASE_ENABLED = (23, 113)
CASE_NAME = (153, 169)
SELF_WEIGHT = (23, 199)
WELD_TOLERANCE = (224, 409)
SECTION_ROW = (26, 162)
SECTION_NAME = (160, 190)
SECTION_COLOUR = (85, 339)
ADD_CONFIGURATION = (59, 249)
ADD_SENSOR = (64, 130)
# The portal frame's top left joint in the 3D view.
TOP_LEFT_JOINT = (616, 199)
# The question's buttons: the window is centred and as wide as its first line for every road.
SAVE = (644, 508)
DONT_SAVE = (740, 508)
CANCEL = (830, 508)
QUESTION = (620, 420, 880, 530)
# Where the pointer rests between clicks: over the inspector, which shows nothing on hover.
ASIDE = (1400, 900)


def changed(a, b, box):
    """Pixels that differ by more than a little between two pictures within `box`."""
    pa, pb = a.crop(box).getdata(), b.crop(box).getdata()
    return sum(1 for x, y in zip(pa, pb) if max(abs(u - v) for u, v in zip(x, y)) > 24)


def wait_for(condition, timeout=6.0):
    """Polls `condition()` until it holds or the time runs out."""
    end = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() > end:
            return False
        time.sleep(0.1)


def click(x, y, settle=0.6):
    xdotool("mousemove", str(int(x)), str(int(y)))
    time.sleep(0.3)
    xdotool("mousedown", "1")
    time.sleep(0.15)
    xdotool("mouseup", "1")
    time.sleep(settle)


def tap(*keys):
    xdotool("key", "--delay", "60", *keys)
    time.sleep(0.5)


def type_text(text):
    xdotool("type", "--delay", "40", text)
    time.sleep(0.4)


def visible_windows():
    return set(xdotool("search", "--onlyvisible", "--name", ".").stdout.split())


def content(path):
    """The bytes of a project file before its revision, which every edit and save moves on."""
    with open(path, "rb") as f:
        data = f.read()
    return data[:data.rindex(b'"revision": ')]


class Run:
    """The program started on a copy of the portal frame in a folder of its own."""

    def __init__(self, label):
        self.label = label
        self.folder = tempfile.mkdtemp(prefix=f"talvorn-unsaved-{label}-")
        self.path = os.path.join(self.folder, "cadre.talvorn")
        shutil.copy(PROJECT, self.path)
        with open(self.path, "rb") as f:
            self.original = f.read()
        self.env, self.home = environment({})
        self.err = open(os.path.join(self.home, "err.txt"), "w+")
        self.p = subprocess.Popen([EXE, self.path], env=self.env, cwd=self.home,
                                  stdout=subprocess.DEVNULL, stderr=self.err, text=True)
        self.window = main_window(self.p, tries=150)
        check(bool(self.window), f"{label}: the window is found")
        if self.window:
            xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", *(str(v) for v in ASIDE))
        self.plain = self.settled()

    def settled(self, limit=15):
        """The screen once two grabs 0.3 s apart agree (the first frames are slow)."""
        end = time.monotonic() + limit
        last = grab()
        while time.monotonic() < end:
            time.sleep(0.3)
            now = grab()
            if now.tobytes() == last.tobytes():
                return now
            last = now
        return last

    def running(self):
        return self.p.poll() is None

    def question_shown(self, name):
        """Waits until the question shows over the middle of the window; keeps its picture."""
        shown = wait_for(lambda: changed(grab(), self.plain, QUESTION) > 2000)
        time.sleep(0.5)
        self.asked = grab()
        self.asked.save(os.path.join(OUT, f"unsaved-{self.label}-{name}.png"))
        return shown

    def question_gone(self):
        """Waits until the middle of the window no longer shows the question (the view behind it
        may have changed meanwhile: a new project, another one opened)."""
        return wait_for(lambda: changed(grab(), self.asked, QUESTION) > 2000)

    def file_untouched(self):
        with open(self.path, "rb") as f:
            return f.read() == self.original

    def quit_from_menu(self):
        click(*FILE_MENU)
        click(*QUIT)

    def ends(self, timeout=15):
        """The run ends by itself within `timeout` seconds; its exit code, or None."""
        try:
            return self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.running():
            self.p.terminate()
        try:
            self.p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.err.seek(0)
        log = self.err.read()
        self.err.close()
        if failures:
            print(log[-3000:])


def untick_the_case(run):
    click(*CASES_TAB)
    click(*CASE_ENABLED)
    xdotool("mousemove", *(str(v) for v in ASIDE))
    run.plain = run.settled()


def edited_enabled_flag(original):
    """What a save of the portal frame with its load case unticked writes before its revision."""
    text = original.decode("utf-8")
    assert text.count('"enabled": true') == 1
    data = text.replace('"enabled": true', '"enabled": false').encode("utf-8")
    return data[:data.rindex(b'"revision": ')]


def new_project_asks():
    """Fichier → Nouveau with an unticked case: Annuler keeps it; Ne pas enregistrer starts the
    new project and leaves the file alone (quitting then asks nothing)."""
    run = Run("new")
    untick_the_case(run)
    click(*FILE_MENU)
    click(*NEW)
    check(run.question_shown("new-question"), "new: Nouveau with unsaved work shows the question")
    click(*CANCEL)
    check(run.question_gone(), "new: Annuler closes the question")
    check(run.running() and run.file_untouched(), "new: after Annuler the file is untouched")
    # The unticked case is still there: Quitter asks again.
    run.quit_from_menu()
    check(run.question_shown("new-still-edited"), "new: after Annuler the edit is still unsaved")
    click(*CANCEL)
    run.question_gone()
    click(*FILE_MENU)
    click(*NEW)
    check(run.question_shown("new-question-again"), "new: Nouveau asks again")
    click(*DONT_SAVE)
    check(run.question_gone(), "new: Ne pas enregistrer closes the question")
    grab().save(os.path.join(OUT, "unsaved-new-after-dont-save.png"))
    check(run.file_untouched(), "new: Ne pas enregistrer leaves the file byte for byte")
    run.plain = run.settled()
    run.quit_from_menu()
    code = run.ends()
    check(code == 0, f"new: the new project has nothing unsaved, Quitter ends the run ({code})")
    run.stop()

    run = Run("new-save")
    untick_the_case(run)
    click(*FILE_MENU)
    click(*NEW)
    check(run.question_shown("question"), "new, save: the question shows")
    click(*SAVE)
    check(wait_for(lambda: content(run.path) == edited_enabled_flag(run.original)),
          "new, save: Enregistrer writes the edit, byte for byte")
    check(run.question_gone(), "new, save: the question closes")
    run.plain = run.settled()
    run.quit_from_menu()
    code = run.ends()
    check(code == 0, f"new, save: then the new project replaced it, Quitter ends the run ({code})")
    run.stop()


def open_dialog(run, before):
    """The id of the open dialog once it has shown, or ""."""
    found = ""

    def shown():
        nonlocal found
        new = visible_windows() - before - {run.window}
        found = sorted(new)[0] if new else ""
        return bool(found)

    wait_for(shown, timeout=15)
    return found


def open_asks():
    """Ctrl+O with an unticked case: Annuler opens no dialog; Ne pas enregistrer opens it, and
    the project chosen there replaces the edited one, whose file stays as it was; Enregistrer
    writes the edit before the dialog."""
    run = Run("open")
    other = os.path.join(run.folder, "autre.talvorn")
    shutil.copy(PROJECT, other)
    with open(other, "rb") as f:
        other_bytes = f.read()
    untick_the_case(run)
    before = visible_windows()
    xdotool("mousemove", *(str(v) for v in ASIDE))
    tap("ctrl+o")
    check(run.question_shown("question"), "open: Ctrl+O with unsaved work shows the question")
    check(visible_windows() - before == set(), "open: no dialog before the answer")
    click(*CANCEL)
    check(run.question_gone(), "open: Annuler closes the question")
    time.sleep(1)
    check(visible_windows() - before == set(), "open: after Annuler no dialog opens")
    check(run.file_untouched(), "open: after Annuler the file is untouched")

    tap("ctrl+o")
    check(run.question_shown("question-again"), "open: Ctrl+O asks again")
    click(*DONT_SAVE)
    dialog = open_dialog(run, before)
    check(bool(dialog), "open: after Ne pas enregistrer the open dialog shows")
    if dialog:
        time.sleep(1.5)
        grab().save(os.path.join(OUT, "unsaved-open-dialog.png"))
        xdotool("windowfocus", "--sync", dialog)
        tap("ctrl+l")
        type_text(other)
        tap("Return")
        check(wait_for(lambda: dialog not in visible_windows(), timeout=10),
              "open: the dialog closes on the chosen file")
    xdotool("windowfocus", "--sync", run.window)
    run.plain = run.settled()
    grab().save(os.path.join(OUT, "unsaved-open-opened.png"))
    check(run.file_untouched(), "open: Ne pas enregistrer leaves the edited project's file as it was")
    # The project now is the other file: a save writes there, and nothing is left to ask.
    xdotool("mousemove", *(str(v) for v in ASIDE))
    tap("ctrl+s")
    check(wait_for(lambda: open(other, "rb").read() != other_bytes),
          "open: the project opened is the one chosen (Ctrl+S writes it)")
    check(content(other) == other_bytes[:other_bytes.rindex(b'"revision": ')],
          "open: the project chosen opened unedited")
    check(run.file_untouched(), "open: the first project's file is still untouched")
    run.quit_from_menu()
    code = run.ends()
    check(code == 0, f"open: nothing unsaved after the open, Quitter ends the run ({code})")
    run.stop()

    run = Run("open-save")
    untick_the_case(run)
    before = visible_windows()
    tap("ctrl+o")
    check(run.question_shown("question"), "open, save: the question shows")
    click(*SAVE)
    check(wait_for(lambda: content(run.path) == edited_enabled_flag(run.original)),
          "open, save: Enregistrer writes the edit before the dialog, byte for byte")
    dialog = open_dialog(run, before)
    check(bool(dialog), "open, save: then the open dialog shows")
    if dialog:
        time.sleep(1.5)
        xdotool("windowfocus", "--sync", dialog)
        tap("Escape")
        wait_for(lambda: dialog not in visible_windows(), timeout=10)
    xdotool("windowfocus", "--sync", run.window)
    run.plain = run.settled()
    run.quit_from_menu()
    code = run.ends()
    check(code == 0, f"open, save: the dialog cancelled, the saved project closes unasked ({code})")
    run.stop()


def edit_case_name(run):
    click(*CASES_TAB)
    click(*CASE_NAME)
    tap("End")
    type_text(" bis")
    tap("Return")


def edit_enabled(run):
    click(*CASES_TAB)
    click(*CASE_ENABLED)


def edit_self_weight(run):
    click(*CASES_TAB)
    click(*SELF_WEIGHT)


def edit_weld_tolerance(run):
    click(*MODEL_TAB)
    xdotool("mousemove", *(str(v) for v in WELD_TOLERANCE))
    time.sleep(0.3)
    xdotool("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.6)
    tap("ctrl+a")
    type_text("0.8")
    tap("Return")


def edit_section_name(run):
    click(*LIBRARY_TAB)
    click(*SECTION_ROW)
    click(*SECTION_NAME)
    tap("End")
    type_text(" bis")
    tap("Return")


def edit_section_colour(run):
    click(*LIBRARY_TAB)
    click(*SECTION_ROW)
    click(*SECTION_COLOUR, settle=1.0)
    picker = grab()
    picker.save(os.path.join(OUT, "unsaved-edits-colour-picker.png"))
    # The picker opens beside the swatch: a click in its saturation-value square picks a colour.
    click(SECTION_COLOUR[0] + 60, SECTION_COLOUR[1] + 60)
    tap("Escape")


def add_sensor(run):
    click(*STUDY_TAB)
    click(*ADD_SENSOR)
    click(*TOP_LEFT_JOINT)


def add_configuration(run):
    click(*STUDY_TAB)
    click(*ADD_CONFIGURATION)


EDITS = [
    ("a load case's name", "case-name", edit_case_name, b'"name": "Pouss\xc3\xa9e lat\xc3\xa9rale bis"'),
    ('"Inclure dans le calcul"', "case-enabled", edit_enabled, b'"enabled": false'),
    ("the case's self-weight", "self-weight", edit_self_weight, b'"self_weight": true'),
    ("the weld tolerance", "weld-tolerance", edit_weld_tolerance, b'"weld_tolerance": 0.8'),
    ("a section's name", "section-name", edit_section_name, b'\xc3\x972.5 bis"'),
    ("a section's colour", "section-colour", edit_section_colour, b'"color": ['),
    ("a sensor", "sensor", add_sensor, b'"sensors": [\n    {'),
    ("a configuration", "configuration", add_configuration, b'"configurations": [\n    {'),
]


def each_edit_makes_quit_ask():
    """Each edit, then Fichier → Quitter: the question shows, the program stays, the file on
    disk is as it was; Ctrl+S then writes the edit, and Quitter ends the run unasked."""
    for what, label, edit, saved_text in EDITS:
        run = Run(f"edit-{label}")
        edit(run)
        xdotool("mousemove", *(str(v) for v in ASIDE))
        time.sleep(0.5)
        run.plain = run.settled()
        run.plain.save(os.path.join(OUT, f"unsaved-edit-{label}.png"))
        run.quit_from_menu()
        check(run.question_shown("question"), f"{what}: Quitter shows the question")
        time.sleep(1)
        check(run.running(), f"{what}: the program is still running")
        check(run.file_untouched(), f"{what}: the file on disk is untouched")
        click(*CANCEL)
        run.question_gone()
        xdotool("mousemove", *(str(v) for v in ASIDE))
        tap("ctrl+s")
        check(wait_for(lambda: saved_text in open(run.path, "rb").read()),
              f"{what}: the edit is what a save writes")
        run.quit_from_menu()
        code = run.ends()
        check(code == 0, f"{what}: once saved, Quitter ends the run unasked ({code})")
        run.stop()


def main():
    os.makedirs(OUT, exist_ok=True)
    new_project_asks()
    open_asks()
    each_edit_makes_quit_ask()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
