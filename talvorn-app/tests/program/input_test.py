"""Input sent with no hold time reaches the program itself under Xvfb: keys tapped with
`xdotool key --delay 0`, clicks made at once after a pointer jump, Escape over an open menu; and a
file dialog holds the window and opens in the project's folder.

Usage: input_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

Each input is sent with no pause and its effect waited for on the screen (read from the X server,
not through the program) or in the project file; a lost input shows as an effect that never comes.
Screenshots of the states compared are kept in OUTPUT_DIR as PNG files for a person to look at.
"""
import json
import os
import shutil
import sys
import tempfile
import time

from program_support import (OUT, PROJECT, failures, check, xdotool, grab, launch, stop, changed,
    wait_for_picture, saved_project)

# Where things lie on the screen (the window sits at the top left of the server, one point per
# pixel), as the French preparation screenshots show them.
FILE_MENU = (148, 10)
VIEW_MENU = (237, 10)
SAVE_AS = (175, 86)
EXPORT_STEP = (170, 130)
FRONT_VIEW = (255, 48)
TOP_VIEW = (255, 86)
CASES_TAB = (202, 35)
# Dupliquer lies under the File menu's entries, between Enregistrer and Enregistrer sous….
DUPLICATE = (141, 77)
CASE_NAME = (150, 170)
# Parts of the screen: the 3D view's middle, and the File menu's entries.
VIEW = (420, 160, 1080, 800)
FILE_MENU_BOX = (125, 22, 368, 333)
# Where the pointer rests between clicks: over the inspector, which shows nothing on hover; and
# over an empty spot of the view, for the keys the view answers only under the pointer.
ASIDE = (1400, 900)
VIEW_EMPTY = (1000, 760)
TAPS = 20


def tap(*keys):
    """Keys tapped with no hold time and no delay between the events."""
    xdotool("key", "--delay", "0", *keys)


def jump_click(x, y):
    """The pointer jumps onto (x, y) and clicks there at once, in one xdotool call."""
    xdotool("mousemove", str(int(x)), str(int(y)), "click", "1")


def settle():
    """The screen once the program has stopped drawing: two grabs alike."""
    last = grab()
    for _ in range(40):
        time.sleep(0.3)
        now = grab()
        if changed(last, now, (0, 0, last.width, last.height)) == 0:
            return now
        last = now
    return last


def start(path, extra=None):
    """Starts the program on `path` and waits until its first frames are on the screen."""
    p, err = launch(path, extra)
    xdotool("mousemove", *(str(v) for v in ASIDE))
    time.sleep(3)
    settle()
    return p, err


def project_copy(folder_prefix):
    """The portal frame copied into a folder of its own; the path of the copy."""
    folder = tempfile.mkdtemp(prefix=folder_prefix)
    path = os.path.join(folder, "cadre.talvorn")
    shutil.copy(PROJECT, path)
    return path


def undo_redo():
    """Every segment deleted, then Ctrl+Z and Ctrl+Y tapped in turn: each shows at once."""
    path = project_copy("talvorn-input-undo-")
    with open(path, encoding="utf-8") as f:
        segments = ",".join(json.load(f)["segments"].keys())
    p, err = start(path, {"TALVORN_SELECT_SEG": segments})
    xdotool("mousemove", *(str(v) for v in VIEW_EMPTY))
    full = settle()
    tap("Delete")
    empty, deleted = wait_for_picture(lambda g: changed(g, full, VIEW) > 2000)
    check(deleted, "undo: Delete removes the selected segments")
    full.save(os.path.join(OUT, "input-full.png"))
    empty.save(os.path.join(OUT, "input-empty.png"))
    undone = redone = 0
    for _ in range(TAPS):
        tap("ctrl+z")
        _, ok = wait_for_picture(lambda g: changed(g, empty, VIEW) > 2000)
        undone += ok
        tap("ctrl+y")
        _, ok = wait_for_picture(lambda g: changed(g, empty, VIEW) < 50)
        redone += ok
    check(undone == TAPS, f"undo: {undone} of {TAPS} Ctrl+Z tapped with no hold time arrive")
    check(redone == TAPS, f"undo: {redone} of {TAPS} Ctrl+Y tapped with no hold time arrive")
    log = stop(p, err)
    if failures:
        print(log[-3000:])


def menu_clicks_and_escape():
    """The View menu opened and one of its views chosen, Front and Top in turn, each click made
    at once after the pointer jumped there; Return in a field; then Escape over the open File
    menu, and a click on Dupliquer."""
    path = project_copy("talvorn-input-menu-")
    p, err = start(path)
    states = [settle()]
    arrived = 0
    menu_box = (VIEW_MENU[0] - 20, 22, VIEW_MENU[0] + 150, 220)
    for i in range(TAPS):
        jump_click(*VIEW_MENU)
        opened, ok = wait_for_picture(lambda g: changed(g, states[-1], menu_box) > 500)
        if i == 0:
            opened.save(os.path.join(OUT, "input-view-menu.png"))
        jump_click(*(FRONT_VIEW if i % 2 == 0 else TOP_VIEW))
        xdotool("mousemove", *(str(v) for v in ASIDE))
        # Each choice turns the camera: the view changes from the last one.
        picture, turned = wait_for_picture(lambda g: changed(g, states[-1], VIEW) > 2000)
        if i < 2:
            picture.save(os.path.join(OUT, f"input-view-{i}.png"))
        arrived += ok and turned
        states.append(settle())
    check(arrived == TAPS, f"menu: {arrived} of {TAPS} clicks on a menu entry after a jump arrive")

    # Return in a field, on the Cases tab: typed after a character, then another character that
    # must stay out. When Return is lost the field is still active and takes the second one.
    jump_click(*CASES_TAB)
    xdotool("mousemove", *(str(v) for v in ASIDE))
    closed = settle()
    with open(path, encoding="utf-8") as f:
        before = {k: c["name"] for k, c in json.load(f)["cases"].items()}
    for _ in range(TAPS):
        jump_click(*CASE_NAME)
        tap("End", "1", "Return", "2")
    xdotool("mousemove", *(str(v) for v in ASIDE))
    saved = saved_project(path, lambda: tap("ctrl+s"))
    edited = [(before[k], c["name"]) for k, c in saved["cases"].items()
              if k in before and c["name"] != before[k]]
    old, new = edited[0] if len(edited) == 1 else ("", "")
    tail = new[len(old):]
    check(new == old + "1" * TAPS,
          f"field: {tail.count('1')} of {TAPS} Return tapped in a field arrive ({tail.count('2')} "
          f"characters typed after Return reached the field; {len(edited)} case renamed)")

    # Escape closes the File menu; the next click, on Dupliquer under where the menu was,
    # duplicates the load case instead of running a menu entry.
    closed = settle()
    jump_click(*FILE_MENU)
    menu, shown = wait_for_picture(lambda g: changed(g, closed, FILE_MENU_BOX) > 500)
    menu.save(os.path.join(OUT, "input-file-menu.png"))
    check(shown, "escape: the File menu opens")
    tap("Escape")
    _, gone = wait_for_picture(lambda g: changed(g, closed, FILE_MENU_BOX) < 50)
    check(gone, "escape: Escape closes the File menu")
    cases = len(saved["cases"])
    jump_click(*DUPLICATE)
    time.sleep(1)
    saved = saved_project(path, lambda: tap("ctrl+s"))
    check(len(saved["cases"]) == cases + 1,
          f"escape: the click after Escape duplicates the case ({cases} → {len(saved['cases'])})")
    log = stop(p, err)
    if failures:
        print(log[-3000:])


def visible_windows():
    return set(xdotool("search", "--onlyvisible", "--name", ".").stdout.split())


def dialog_after(before, timeout=15.0):
    """The id of a window that shows after the set `before` was taken, or ""."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        new = visible_windows() - before
        if new:
            return sorted(new)[0]
        time.sleep(0.2)
    return ""


def drawn(dialog):
    """Waits until the dialog has drawn itself (a window shows black until then)."""
    geometry = xdotool("getwindowgeometry", "--shell", dialog).stdout
    values = dict(line.split("=") for line in geometry.split() if "=" in line)
    x, y = int(values.get("X", 0)), int(values.get("Y", 0))
    w, h = int(values.get("WIDTH", 10)), int(values.get("HEIGHT", 10))
    box = (x + w // 4, y + h // 4, x + 3 * w // 4, y + 3 * h // 4)
    _, ok = wait_for_picture(lambda g: max(max(p) for p in g.crop(box).getdata()) > 64,
                             timeout=20)
    time.sleep(1)
    return ok


def dialog_holds_and_starts_in_the_project_folder():
    """With Save as…'s dialog open a click on Dupliquer and Ctrl+O change nothing and the window
    is dimmed; the STEP export's dialog starts in the project's folder (Return there writes
    beside the project)."""
    path = project_copy("talvorn-input-dialog-")
    folder = os.path.dirname(path)
    p, err = start(path)
    main = xdotool("search", "--name", "^Talvorn [0-9]").stdout.split()[0]
    jump_click(*CASES_TAB)
    xdotool("mousemove", *(str(v) for v in ASIDE))
    plain = settle()
    before = visible_windows()
    with open(path, encoding="utf-8") as f:
        cases = len(json.load(f)["cases"])
    jump_click(*FILE_MENU)
    time.sleep(0.5)
    jump_click(*SAVE_AS)
    dialog = dialog_after(before)
    check(bool(dialog) and drawn(dialog), "dialog: Enregistrer sous… shows its dialog")
    if dialog:
        held = grab()
        held.save(os.path.join(OUT, "input-dialog-held.png"))
        pane = (20, 400, 240, 600)  # the side pane, beside the dialog
        darker = sum(held.crop(pane).convert("L").getdata()) < \
            0.9 * sum(plain.crop(pane).convert("L").getdata())
        check(darker, "dialog: the main window is dimmed behind the dialog")
        xdotool("windowfocus", "--sync", main)
        jump_click(*DUPLICATE)
        tap("ctrl+o")
        time.sleep(1.5)
        check(visible_windows() - before == {dialog}, "dialog: no second dialog opens")
        xdotool("windowfocus", "--sync", dialog)
        tap("Escape")
        time.sleep(1)
        xdotool("windowfocus", "--sync", main)
    saved = saved_project(path, lambda: tap("ctrl+s"))
    check(len(saved["cases"]) == cases,
          f"dialog: Dupliquer behind the dialog changes nothing "
          f"({cases} → {len(saved['cases'])})")
    # Once the dialog is gone, the same click duplicates the case.
    jump_click(*DUPLICATE)
    time.sleep(1)
    saved = saved_project(path, lambda: tap("ctrl+s"))
    check(len(saved["cases"]) == cases + 1,
          f"dialog: after the dialog the click duplicates ({cases} → {len(saved['cases'])})")

    jump_click(*FILE_MENU)
    time.sleep(0.5)
    jump_click(*EXPORT_STEP)
    dialog = dialog_after(before)
    check(bool(dialog) and drawn(dialog), "dialog: Exporter STEP… shows its dialog")
    if dialog:
        xdotool("windowfocus", "--sync", dialog)
        tap("Return")
        end = time.monotonic() + 15
        written = os.path.join(folder, "cadre.stp")
        while not os.path.exists(written) and time.monotonic() < end:
            time.sleep(0.2)
        check(os.path.exists(written),
              "dialog: the export's dialog starts in the project's folder (cadre.stp there)")
    log = stop(p, err)
    if failures:
        print(log[-3000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    undo_redo()
    menu_clicks_and_escape()
    dialog_holds_and_starts_in_the_project_folder()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
