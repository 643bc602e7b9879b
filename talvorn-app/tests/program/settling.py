"""The program under Xvfb answers every input at once: the picture on screen when it goes back to
sleep is the final one.

Usage: settling.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

A click on the colour list with no pointer motion afterwards shows the list; a segment selected
by a click shows its inspector with whole labels; a screenshot taken with no delay shows the same
panels as one taken later. The screen is read from the X server (not through the program, which
would draw a frame for it). Further screenshots (a failed solve, a pinned and a constant legend, in
both languages and in a light and a dark theme) are kept in OUTPUT_DIR as PNG files for a person to
look at.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, WIDTH, HEIGHT, PROJECT, failures, check, near, read_ppm,
    environment, xdotool, grab, launch, stop, changed)

# The display bar's middle row, the view's bottom centre less 18 points and half the bar.
BAR_ROW = 886
# The inspector and the side pane's settings, as the window lays them out.
INSPECTOR = (1185, 60, WIDTH, 600)
SIDE_PANE = (0, 60, 310, 620)


def start(project, extra=None, english=False, theme=None):
    p, err = launch(project, extra, english, theme)
    time.sleep(3)
    return p, err


def bar_left(image):
    """The display bar's left edge (or its shadow's) on its middle row: the first pixel from the
    view's left that is not the view's background."""
    background = image.getpixel((330, BAR_ROW))
    x = 330
    while x < 750 and near(image.getpixel((x, BAR_ROW)), background):
        x += 1
    return x


def settled_picture():
    """The screen once the program has drawn its first frames: two grabs alike."""
    last = grab()
    for _ in range(40):
        time.sleep(0.5)
        now = grab()
        if changed(last, now) == 0 and bar_left(now) < 700:
            return now
        last = now
    return last


def beam_point(image, y=450):
    """A pixel of a beam on a row of the view: the darkest (Paper) or the most distant from the
    background (Night) of the row."""
    background = image.getpixel((700, y))
    best, at = 0, None
    for x in range(360, 1150):
        p = image.getpixel((x, y))
        d = sum(abs(a - b) for a, b in zip(p, background))
        if d > best:
            best, at = d, x
    return at, y


def dropdown_run(name, english, theme):
    """A click on the colour list, then nothing: the list is on screen and stays as it is."""
    p, err = start(PROJECT, english=english, theme=theme)
    idle = settled_picture()
    left = bar_left(idle)
    check(left < 700, f"{name}: the display bar is found (left edge {left})")
    combo = (left + 60, BAR_ROW)
    xdotool("mousemove", str(combo[0]), str(combo[1]))
    time.sleep(0.6)
    hovered = grab()
    xdotool("click", "1")
    time.sleep(1.0)
    clicked = grab()
    clicked.save(os.path.join(OUT, f"{name}-clicked.png"))
    # The list opens above the bar, which stands at the bottom of the view.
    above = (left, BAR_ROW - 220, left + 240, BAR_ROW - 20)
    check(changed(hovered, clicked, above) > 1500,
          f"{name}: the list shows at once after the click ({changed(hovered, clicked, above)} "
          f"pixels changed above the bar)")
    # A pointer motion afterwards brings nothing new: the screen already showed the final frame.
    xdotool("mousemove", str(combo[0] + 1), str(combo[1]))
    time.sleep(1.0)
    moved = grab()
    check(changed(clicked, moved) < 50,
          f"{name}: moving the pointer changes nothing more ({changed(clicked, moved)} pixels)")
    # A second click on the list's face closes it.
    xdotool("click", "1")
    time.sleep(0.6)

    # A segment selected by a click: the inspector shows it, with the labels it keeps.
    before = grab()
    x, y = beam_point(before)
    xdotool("mousemove", str(x), str(y))
    time.sleep(0.6)
    xdotool("click", "1")
    time.sleep(1.0)
    selected = grab()
    selected.save(os.path.join(OUT, f"{name}-selected.png"))
    check(changed(before, selected, INSPECTOR) > 500,
          f"{name}: the inspector shows the segment clicked at ({x}, {y})")
    xdotool("mousemove", "700", "650")
    time.sleep(1.0)
    later = grab()
    check(changed(selected, later, INSPECTOR) < 20,
          f"{name}: the inspector drawn right after the click is the final one "
          f"({changed(selected, later, INSPECTOR)} pixels differ)")
    stop(p, err)


def screenshot(name, extra, project=PROJECT, english=False, theme=None):
    shot = os.path.join(OUT, name + ".ppm")
    env, home = environment({"TALVORN_SCREENSHOT": shot, **extra}, english, theme)
    run = subprocess.run([EXE, project], env=env, cwd=home, capture_output=True, text=True,
                         timeout=120)
    check(run.returncode == 0 and os.path.exists(shot),
          f"{name}: screenshot taken (exit {run.returncode})")
    if not os.path.exists(shot):
        print(run.stderr[-2000:])
        return None, run.stderr
    image = read_ppm(shot)
    image.save(os.path.join(OUT, name + ".png"))
    os.remove(shot)
    return image, run.stderr


def no_delay_runs():
    """A screenshot taken at the first chance shows the panels as they stay."""
    for english, theme, tag in ((False, None, "fr-paper"), (True, "Night", "en-night")):
        selection = {"TALVORN_SELECT_SEG": "8"}
        first, _ = screenshot(f"no-delay-{tag}", {**selection, "TALVORN_SCREENSHOT_DELAY_S": "0"},
                              english=english, theme=theme)
        later, _ = screenshot(f"delay-{tag}", {**selection, "TALVORN_SCREENSHOT_DELAY_S": "1.5"},
                              english=english, theme=theme)
        if first is None or later is None:
            continue
        for box, what in ((INSPECTOR, "inspector"), (SIDE_PANE, "settings of the Model tab")):
            n = changed(first, later, box)
            check(n < 20, f"no delay, {tag}: the {what} as drawn later ({n} pixels differ)")


def project_variant(name, change):
    with open(PROJECT, encoding="utf-8") as f:
        project = json.load(f)
    change(project)
    path = os.path.join(tempfile.mkdtemp(prefix="talvorn-settling-"), name + ".talvorn")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(project, f)
    return path


def looked_at_runs():
    """Screenshots for a person: a failed solve, a pinned legend and a constant one."""
    def no_supports(p):
        p["cases"]["10"]["supports"] = []

    def load_on_a_support(p):
        p["cases"]["10"]["loads"] = [{"NodalForce": {"node": 3, "f": [500.0, 0.0, -1000.0]}}]

    mechanism = project_variant("mecanisme", no_supports)
    constant = project_variant("constant", load_on_a_support)
    for english, theme, tag in ((False, None, "fr-paper"), (True, "Night", "en-night")):
        _, log = screenshot(f"failed-solve-{tag}",
                            {"TALVORN_AUTOSOLVE": "", "TALVORN_TEST_MAIN_TAB": "2"}, mechanism,
                            english, theme)
        failed = "Solve failed" if english else "Calcul échoué"
        check(f"status line: {failed}" in log, f"failed solve, {tag}: the status line says so")
        screenshot(f"pinned-legend-{tag}", {"TALVORN_AUTOSOLVE": "", "TALVORN_EDIT_SCALE": ""},
                   english=english, theme=theme)
        screenshot(f"constant-legend-{tag}", {"TALVORN_AUTOSOLVE": ""}, constant, english, theme)


def failed_solve_run(name, english, theme):
    """A case opened in its editor, then a solve that fails: the editor, the case's supports and
    loads in the view and the preparation band stay; the results view is neither entered nor
    offered."""
    def one_support(p):
        p["cases"]["10"]["supports"] = p["cases"]["10"]["supports"][:1]
        p["cases"]["10"]["supports"][0]["dof"] = [0.0, 0.0, 0.0, None, None, None]

    mechanism = project_variant("mecanisme", one_support)
    p, err = start(mechanism, {"TALVORN_TEST_MAIN_TAB": "2"}, english, theme)
    settled_picture()
    xdotool("mousemove", "120", "113")
    time.sleep(0.4)
    xdotool("click", "1")
    time.sleep(1.0)
    editing = grab()
    editing.save(os.path.join(OUT, f"{name}-editing.png"))
    xdotool("mousemove", "1453", "35")
    time.sleep(0.4)
    xdotool("click", "1")
    time.sleep(3.0)
    xdotool("mousemove", "700", "650")
    time.sleep(1.0)
    failed = grab()
    failed.save(os.path.join(OUT, f"{name}-failed.png"))
    boxes = ((SIDE_PANE, "the case editor"), ((0, 18, WIDTH, 46), "the band (no results offered)"),
             ((330, 150, 1170, 780), "the case's supports and loads in the view"))
    for box, what in boxes:
        n = changed(editing, failed, box)
        check(n < 100, f"{name}: {what} as before the solve ({n} pixels differ)")
    check(changed(editing, failed, (0, HEIGHT - 30, 900, HEIGHT)) > 100,
          f"{name}: the status line tells of the failure")
    stop(p, err)


def main():
    os.makedirs(OUT, exist_ok=True)
    dropdown_run("dropdown-fr-paper", False, None)
    dropdown_run("dropdown-en-night", True, "Night")
    no_delay_runs()
    failed_solve_run("failed-solve-fr-paper", False, None)
    failed_solve_run("failed-solve-en-night", True, "Night")
    looked_at_runs()
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
