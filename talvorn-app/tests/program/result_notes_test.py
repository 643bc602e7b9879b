"""Results that cannot be taken at their word, in the program itself under Xvfb: a case solved
without the load on a loose joint says so in the status line, and after an edit the status line
and the case cards say the results are out of date until the next solve or an undo back to the
solved model.

Usage: result_notes_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The screenshots are kept in OUTPUT_DIR as PNG files for a person to look at.
"""
import json
import os
import subprocess
import sys
import time

from program_support import (EXE, OUT, PROJECT, failures, check, read_ppm, environment, point,
    press, key, launch, stop, grab, changed)

# The status bar; the solved-case list, at the top of the side pane; the Solve button at the
# right end of the band (the window sits at the top left of the server).
STATUS = (0, 930, 1500, 950)
CARDS = (0, 60, 310, 160)
SOLVE = (1454, 35)
VIEW = (760, 520)
# The 3D view between the side pane and the inspector.
VIEW_AREA = (320, 110, 1170, 920)


def warm(image, box):
    """Pixels of the warning colour's family (amber to orange) in `box`."""
    region = image.crop(box)
    return sum(1 for r, g, b in region.getdata() if r > 170 and 90 < g < 200 and b < 90)


def coloured(image):
    """Strongly coloured pixels in the 3D view: the tubes in the result colouring's hues make
    thousands; the model in its preparation grey, only its load arrow and supports."""
    region = image.crop(VIEW_AREA)
    return sum(1 for r, g, b in region.getdata() if max(r, g, b) - min(r, g, b) > 90)


def dropped_load_project():
    """The portal frame with a second load on a joint that no segment touches."""
    with open(PROJECT, encoding="utf-8") as f:
        project = json.load(f)
    project["nodes"]["20"] = {"pos": [0.0, 1500.0, 0.0]}
    project["next_id"] = max(project["next_id"], 21)
    project["cases"]["10"]["loads"].append({"NodalForce": {"node": 20, "f": [0.0, 0.0, -1118.0]}})
    path = os.path.join(OUT, "dropped_load.talvorn")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(project, f)
    return path


def screenshot(name, project):
    """Runs the program on `project`, solved at start-up, until its automatic screenshot."""
    shot = os.path.join(OUT, name + ".ppm")
    env, home = environment({"TALVORN_SCREENSHOT": shot, "TALVORN_AUTOSOLVE": "1",
                             "TALVORN_SCREENSHOT_DELAY_S": "3"})
    p = subprocess.run([EXE, project], env=env, cwd=home, capture_output=True, text=True,
                       timeout=120)
    check(p.returncode == 0, f"{name}: screenshot taken (exit {p.returncode})")
    if p.returncode != 0:
        print(p.stderr[-2000:])
        return None
    image = read_ppm(shot)
    image.save(os.path.join(OUT, name + ".png"))
    os.remove(shot)
    return image


def wait_for(done, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        image = grab()
        if done(image):
            return image
        time.sleep(0.3)
    return grab()


def stale_until_the_next_solve():
    p, err = launch(PROJECT, {"TALVORN_AUTOSOLVE": "1", "TALVORN_SELECT_SEG": "8"})
    solved = wait_for(lambda image: coloured(image) > 5000 and warm(image, STATUS) == 0, 20.0)
    time.sleep(1.0)
    solved = grab()
    check(coloured(solved) > 5000, f"the solve colours the view ({coloured(solved)} pixels)")
    solved.save(os.path.join(OUT, "notes-solved.png"))
    check(warm(solved, STATUS) == 0, "a sound solve reports in the usual colour")
    # Delete the selected segment with the pointer over the view: the model changes, and the
    # status line says so; the note stands at its right end.
    point(*VIEW)
    key("Delete")
    stale = wait_for(lambda image: warm(image, STATUS) > 30)
    stale.save(os.path.join(OUT, "notes-stale.png"))
    check(warm(stale, STATUS) > 30, f"after an edit the status bar says the results are out of "
                                    f"date ({warm(stale, STATUS)} warning pixels)")
    check(warm(stale, CARDS) > 30, f"and so does the side pane above the case cards "
                                   f"({warm(stale, CARDS)} warning pixels)")
    # Ctrl+Z brings back the solved model, and with it its results: no note, the cards as they
    # were after the solve, the view coloured by them again.
    key("ctrl", "z")
    undone = wait_for(lambda image: warm(image, STATUS) == 0 and warm(image, CARDS) == 0)
    time.sleep(0.5)
    undone = grab()
    undone.save(os.path.join(OUT, "notes-undone.png"))
    check(warm(undone, STATUS) == 0 and warm(undone, CARDS) == 0,
          f"an undo back to the solved model ends the note ({warm(undone, STATUS)}, "
          f"{warm(undone, CARDS)} warning pixels)")
    check(changed(undone, solved, CARDS) == 0,
          f"the case cards show the results as after the solve "
          f"({changed(undone, solved, CARDS)} pixels differ)")
    check(coloured(undone) > 5000 and coloured(stale) < 1000,
          f"and the view is coloured by them again ({coloured(undone)} pixels, "
          f"{coloured(solved)} after the solve, {coloured(stale)} out of date)")
    # Ctrl+Y goes forward to the edited model: out of date again.
    key("ctrl", "y")
    redone = wait_for(lambda image: warm(image, STATUS) > 30 and warm(image, CARDS) > 30)
    redone.save(os.path.join(OUT, "notes-redone.png"))
    check(warm(redone, STATUS) > 30 and warm(redone, CARDS) > 30,
          f"a redo to the edited model brings the note back ({warm(redone, STATUS)}, "
          f"{warm(redone, CARDS)} warning pixels)")
    # The next solve ends it.
    point(*SOLVE)
    press()
    again = wait_for(lambda image: warm(image, STATUS) == 0 and warm(image, CARDS) == 0)
    again.save(os.path.join(OUT, "notes-solved-again.png"))
    check(warm(again, STATUS) == 0 and warm(again, CARDS) == 0,
          f"the next solve's report replaces it ({warm(again, STATUS)}, {warm(again, CARDS)} "
          f"warning pixels)")
    log = stop(p, err)
    if failures:
        print(log[-3000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    sound = screenshot("notes-sound", PROJECT)
    dropped = screenshot("notes-dropped-load", dropped_load_project())
    if sound and dropped:
        check(warm(sound, STATUS) == 0 and warm(sound, CARDS) == 0,
              "a sound case: no warning in the status line or on its card")
        check(warm(dropped, STATUS) > 30,
              f"a dropped load: the status line warns ({warm(dropped, STATUS)} pixels)")
        check(warm(dropped, CARDS) > 30,
              f"and its card too ({warm(dropped, CARDS)} pixels)")
    stale_until_the_next_solve()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
