"""The program's numbers on a French and a German desktop (a decimal comma) under Xvfb: the number
fields show "." before and after a real file dialog, a value typed after it with "." is taken
whole and saved, and the dialog itself speaks the desktop's language.

Usage: desktop_locale_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The locales are made with localedef (package locales) into OUTPUT_DIR/locales and reached through
LOCPATH; the test fails when they cannot be made. Each desktop is compared with a run under
C.UTF-8, whose numbers are known to use ".". Screenshots of the fields and the dialogs are kept
in OUTPUT_DIR as PNG files for a person to look at.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

from program_support import (OUT, PROJECT, failures, check, xdotool, key, grab, launch, stop,
    changed, wait_for_picture)

LOCALES = os.path.join(OUT, "locales")
DESKTOPS = ("fr_FR.UTF-8", "de_DE.UTF-8")
# Where things lie on the screen, as the French preparation screenshot with joint 5 selected
# shows them: the inspector's X, Y and Z fields of the joint (1000.000, 0.000, 1000.000), and the
# left panel's "Ajouter un nœud" row and settings (0.000, 0.500, 1.000, 4).
JOINT_X = (1414, 118)
INSPECTOR_FIELDS = (1340, 105, 1492, 185)
LEFT_FIELDS = (10, 325, 300, 445)
# The dialog's first two places, "Recent" and "Home" under C.UTF-8, from its top left corner.
PLACES = (0, 5, 185, 75)
ASIDE = (1400, 900)  # over the inspector's empty part, which shows nothing on hover
TYPED = "1234.5"


def make_locales():
    """The test's French and German locales; whether both exist and have a decimal comma."""
    made = True
    os.makedirs(LOCALES, exist_ok=True)
    for desktop in DESKTOPS:
        folder = os.path.join(LOCALES, desktop)
        if not os.path.exists(os.path.join(folder, "LC_NUMERIC")):
            try:
                r = subprocess.run(["localedef", "-i", desktop.split(".")[0], "-f", "UTF-8",
                                    folder], capture_output=True, text=True, timeout=240)
                if r.returncode != 0:
                    print(r.stdout[-1000:], r.stderr[-1000:])
            except (OSError, subprocess.TimeoutExpired) as error:
                print(error)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LOCPATH": LOCALES,
               "LC_ALL": desktop}
        mark = subprocess.run(["locale", "decimal_point"], env=env, capture_output=True,
                              text=True).stdout.strip()
        ok = mark == ","
        check(ok, f"{desktop}: made with localedef (package locales), with a decimal comma "
                  f"(its decimal mark: {mark or 'none'})")
        made = made and ok
    return made


def visible_windows():
    return set(xdotool("search", "--onlyvisible", "--name", ".").stdout.split())


def settle():
    """The screen once the program has stopped drawing: two grabs alike."""
    last = grab()
    for _ in range(40):
        time.sleep(0.3)
        now = grab()
        if changed(last, now) == 0:
            return now
        last = now
    return last


def dialog_picture(before, name):
    """The id of the window that shows after the set `before` was taken and its picture once it
    has drawn itself (a window shows black until then); ("", None) when none shows."""
    end = time.monotonic() + 15
    dialog = ""
    while not dialog and time.monotonic() < end:
        new = visible_windows() - before
        dialog = sorted(new)[0] if new else ""
        time.sleep(0.2)
    if not dialog:
        return "", None
    geometry = xdotool("getwindowgeometry", "--shell", dialog).stdout
    values = dict(line.split("=") for line in geometry.split() if "=" in line)
    x, y = int(values.get("X", 0)), int(values.get("Y", 0))
    w, h = int(values.get("WIDTH", 10)), int(values.get("HEIGHT", 10))
    inner = (x + w // 4, y + h // 4, x + 3 * w // 4, y + 3 * h // 4)
    wait_for_picture(lambda g: max(max(p) for p in g.crop(inner).getdata()) > 64, timeout=20)
    time.sleep(1.5)
    picture = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB").crop(
        (x, y, x + w, y + h))
    picture.save(os.path.join(OUT, name + "-dialog.png"))
    return dialog, picture


def run(desktop):
    """One run of the program on a copy of the portal frame with joint 5 selected under `desktop`:
    the fields before and after Fichier → Ouvrir…'s dialog (opened with Ctrl+O, closed with
    Escape), then after TYPED was typed into the joint's X field; the saved project, the dialog's
    picture."""
    name = "locale-" + desktop.split(".")[0].split("_")[0].lower()
    folder = tempfile.mkdtemp(prefix="talvorn-locale-")
    path = os.path.join(folder, "cadre.talvorn")
    shutil.copy(PROJECT, path)
    extra = {"TALVORN_SELECT_NODE": "5", "LOCPATH": LOCALES, "LANG": desktop, "LANGUAGE": "",
             "LC_ALL": "", "LC_NUMERIC": "", "LC_MESSAGES": "", "LC_CTYPE": ""}
    p, err = launch(path, extra)
    main = xdotool("search", "--name", "^Talvorn [0-9]").stdout.split()[:1]
    xdotool("mousemove", *(str(v) for v in ASIDE))
    time.sleep(3)
    result = {"before": settle()}
    result["before"].save(os.path.join(OUT, name + "-before.png"))

    before = visible_windows()
    key("ctrl", "o")
    dialog, result["dialog"] = dialog_picture(before, name)
    check(bool(dialog), f"{desktop}: Ctrl+O shows Fichier → Ouvrir…'s dialog")
    if dialog:
        xdotool("windowfocus", "--sync", dialog)
        key("Escape")
        end = time.monotonic() + 15
        while dialog in visible_windows() and time.monotonic() < end:
            time.sleep(0.2)
        check(dialog not in visible_windows(), f"{desktop}: Escape closes the dialog")
    if main:
        xdotool("windowfocus", "--sync", main[0])
    xdotool("mousemove", *(str(v) for v in ASIDE))
    time.sleep(1)
    result["after"] = settle()
    result["after"].save(os.path.join(OUT, name + "-after.png"))

    # A double click makes the drag field a text field; the text is replaced and taken with Return.
    xdotool("mousemove", *(str(v) for v in JOINT_X))
    time.sleep(0.4)
    xdotool("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.6)
    key("ctrl", "a")
    xdotool("type", "--delay", "60", TYPED)
    time.sleep(0.4)
    key("Return")
    xdotool("mousemove", *(str(v) for v in ASIDE))
    time.sleep(1)
    result["typed"] = settle()
    result["typed"].save(os.path.join(OUT, name + "-typed.png"))

    mtime = os.stat(path).st_mtime_ns
    key("ctrl", "s")
    end = time.monotonic() + 15
    while os.stat(path).st_mtime_ns == mtime and time.monotonic() < end:
        time.sleep(0.2)
    with open(path, encoding="utf-8") as f:
        result["saved"] = json.load(f)
    log = stop(p, err)
    if failures:
        print(log[-3000:])
    return result


def main():
    os.makedirs(OUT, exist_ok=True)
    if not make_locales():
        print("the test's locales could not be made")
        sys.exit(1)
    control = run("C.UTF-8")
    x = control["saved"]["nodes"]["5"]["pos"][0]
    check(x == 1234.5, f"C.UTF-8: {TYPED} typed in the joint's X field is saved as {x}")
    check(changed(control["before"], control["typed"], INSPECTOR_FIELDS) > 50,
          "C.UTF-8: the joint's X field shows the typed value")
    dialogs = {"C.UTF-8": control["dialog"]}
    for desktop in DESKTOPS:
        got = run(desktop)
        dialogs[desktop] = got["dialog"]
        for moment, when in (("before", "before the dialog"), ("after", "after the dialog"),
                             ("typed", "after the dialog and the typing")):
            for what, box in (("the inspector's fields", INSPECTOR_FIELDS),
                              ("the left panel's fields", LEFT_FIELDS)):
                differ = changed(got[moment], control[moment], box)
                check(differ == 0, f"{desktop}: {what} {when} are drawn as under C.UTF-8 "
                                   f"({differ} pixels differ)")
        check(changed(got["before"], got["after"], INSPECTOR_FIELDS) == 0
              and changed(got["before"], got["after"], LEFT_FIELDS) == 0,
              f"{desktop}: the fields are drawn alike before and after the dialog")
        x = got["saved"]["nodes"]["5"]["pos"][0]
        check(x == 1234.5, f"{desktop}: {TYPED} typed after the dialog is saved as {x}")
    # GTK's own texts (the places beside the files) follow each desktop's language.
    names = list(dialogs)
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            differ = (changed(dialogs[a], dialogs[b], PLACES)
                      if dialogs[a] is not None and dialogs[b] is not None else 0)
            check(differ > 100, f"the dialog's places read differently under {a} and {b} "
                                f"({differ} pixels differ)")
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
