"""Results that cannot be taken at their word, in the program itself under Xvfb: a case solved
without the load on a loose joint says so in the status line, and after an edit the status line
and the case cards say the results are out of date until the next solve.

Usage: result_notes_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The screenshots are kept in OUTPUT_DIR as PNG files for a person to look at.
"""
import json
import os
import subprocess
import sys
import time

from program_support import (EXE, OUT, PROJECT, failures, check, read_ppm, environment, point,
    press, key, launch, stop, grab)

# The status bar; the solved-case list, at the top of the side pane; the Solve button at the
# right end of the band (the window sits at the top left of the server).
STATUS = (0, 930, 1500, 950)
CARDS = (0, 60, 310, 160)
SOLVE = (1454, 35)
VIEW = (760, 520)


def warm(image, box):
    """Pixels of the warning colour's family (amber to orange) in `box`."""
    region = image.crop(box)
    return sum(1 for r, g, b in region.getdata() if r > 170 and 90 < g < 200 and b < 90)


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
    solved = wait_for(lambda image: warm(image, STATUS) == 0 and warm(image, CARDS) == 0, 10.0)
    time.sleep(1.0)
    solved = grab()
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
