"""Input that comes right after the start-up notice closes, on a large frame, with the program
itself under Xvfb.

Usage: notice_input_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The 40 × 40 × 12 grid frame (55,040 segments) draws slowly on Xvfb's software OpenGL, a good part
of a second a frame, so the frames that follow the notice's "J'ai compris — continuer" last as
long as they do on a slow machine. In one run of the program, the notice (shown at start, then
reopened from "?" › "À propos de Talvorn…") is closed with a click and 0.2 s later:
- a click lands on a main tab of the band, each tab in turn, and the side pane shows that tab;
  the tenth lands on "▶ Calculer" and the solve starts;
- H is tapped over the view with segments chosen in the side pane's list: they hide, the
  selection chip goes and the status line counts them.
A lost click or key shows as an effect that never comes. The pictures of the first tries are kept
in OUTPUT_DIR as PNG files for a person to look at.
"""
import os
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, failures, check, environment, xdotool, main_window, grab,
                             grid_project, changed, wait_for_picture)

CLICKS = 10
KEYS = 5
GAP_S = 0.2
# Where things lie on the screen (the window at the top left of the server, one point a pixel),
# as the French screenshots of the grid show them.
CONTINUE = (957, 752)
HELP_MENU = (310, 10)
ABOUT = (360, 29)
TABS = [(120, 35), (201, 35), (269, 35), (37, 35)]  # Bibliothèque, Cas, Étude, Modèle
SOLVE = (1454, 35)
GROUP_TOGGLE = (23, 603)
# The rows of the segments of the one section group once it is open, one under the other.
FIRST_ROW = (100, 700)
ROW_PITCH = 19
# A spot of the side pane that the notice's backdrop dims, the side pane itself, the place of the
# selection chip over the view and the status line.
PANE_SPOT = (10, 900)
PANE = (0, 50, 300, 930)
CHIP = (320, 60, 700, 105)
STATUS = (0, 928, 700, 950)
# Frames of this size are slow: every wait allows for a loaded machine.
WAIT_S = 40


def wait_for(condition, timeout=WAIT_S):
    """`wait_for_picture`, with the time a loaded machine needs for frames of this size."""
    return wait_for_picture(condition, timeout)


def settle():
    """The screen once the program has stopped drawing: two grabs alike, a while apart (a frame
    of the grid takes long)."""
    last = grab()
    for _ in range(60):
        time.sleep(0.8)
        now = grab()
        if changed(last, now, (0, 0, last.width, last.height)) == 0:
            return now
        last = now
    return last


def jump_click(x, y):
    """The pointer jumps onto (x, y) and clicks there at once, in one xdotool call."""
    xdotool("mousemove", str(int(x)), str(int(y)), "click", "1")


def notice_shown(g):
    """The notice is on the screen: the side pane dimmed behind it and its continue button lit."""
    return g.getpixel(PANE_SPOT)[0] < 200 and min(g.getpixel(CONTINUE)) > 200


def notice_gone(g):
    return g.getpixel(PANE_SPOT)[0] > 240


def reopen_notice():
    """"?" › "À propos de Talvorn…", waiting for the menu and then the notice."""
    before = grab()
    jump_click(*HELP_MENU)
    _, opened = wait_for(lambda g: changed(g, before, (280, 20, 560, 60)) > 300)
    if opened:
        jump_click(*ABOUT)
    _, shown = wait_for(notice_shown)
    return opened and shown


def close_notice_then(action):
    """Clicks the notice's continue button, then `action()` GAP_S later."""
    jump_click(*CONTINUE)
    time.sleep(GAP_S)
    action()


def wait_for_solve(p, err):
    """Whether the log says a solve started, within WAIT_S."""
    end = time.monotonic() + WAIT_S
    while time.monotonic() < end and p.poll() is None:
        err.flush()
        err.seek(0)
        if "tâche de fond lancée : calcul" in err.read():
            return True
        time.sleep(0.2)
    return False


def tab_clicks():
    """The tabs in turn, each clicked GAP_S after the notice closes: the one the program started
    with, then the notice reopened each time. The first try is judged later, against a picture
    of the side pane that the notice did not dim; the outcomes and the pictures after each."""
    outcomes, pictures = [], []
    for i in range(CLICKS - 1):
        target = TABS[i % len(TABS)]
        before = settle() if i > 0 else None
        if i > 0 and not reopen_notice():
            check(False, f"click {i}: the notice shows again")
            outcomes.append(False)
            pictures.append(grab())
            continue
        close_notice_then(lambda: jump_click(*target))
        after, gone = wait_for(notice_gone)
        ok = gone
        if gone and before is not None:
            # The side pane shows another tab.
            after, ok = wait_for(lambda g: changed(g, before, PANE) > 3000, timeout=15)
        elif gone:
            after = settle()
        if ok and i < 2:
            after = settle()  # the picture kept: once the band has caught up with the click
        outcomes.append(ok)
        pictures.append(after)
        if i > 0:
            print(f"        click {i}: {'arrived' if ok else 'lost'}", flush=True)
    return outcomes, pictures


def key_taps(plain):
    """H over the view, GAP_S after the notice closes, with segments chosen in the side pane's
    list each time (`plain`: the Model tab with nothing chosen)."""
    jump_click(*GROUP_TOGGLE)
    settle()
    arrived = []
    for i in range(KEYS):
        # Rows 0 to i, so that each try hides a number of segments of its own and the status
        # line says so anew.
        jump_click(*FIRST_ROW)
        for k in range(1, i + 1):
            xdotool("keydown", "ctrl")
            jump_click(FIRST_ROW[0], FIRST_ROW[1] + ROW_PITCH * k)
            xdotool("keyup", "ctrl")
        chosen, ok = wait_for(lambda g: changed(g, plain, CHIP) > 200)
        chosen = settle()
        if not ok:
            check(False, f"key {i}: the rows choose their segments")
            continue
        if not reopen_notice():
            check(False, f"key {i}: the notice shows again")
            continue
        # The pointer stays on the continue button, which lies over the view.
        close_notice_then(lambda: xdotool("key", "--delay", "0", "h"))
        _, gone = wait_for(notice_gone)
        # The selection chip goes and the status line tells of the hidden segments (one figure
        # more than the try before).
        after, ok = wait_for(lambda g: changed(g, plain, CHIP) < 50 and
                             changed(g, chosen, STATUS) > 10, timeout=15)
        ok = ok and gone
        if i == 0:
            chosen.save(os.path.join(OUT, "notice-key-chosen.png"))
        if i == 0 or not ok:
            (settle() if ok else after).save(os.path.join(OUT, f"notice-key-{i}.png"))
        arrived.append(ok)
        print(f"        key {i}: {'arrived' if ok else 'lost'}", flush=True)
    check(sum(arrived) == KEYS,
          f"keys: {sum(arrived)} of {KEYS} H tapped {GAP_S} s after the notice closes reach the "
          f"view ({arrived})")


def run(p, err):
    clicks, pictures = tab_clicks()
    # The Model tab as it shows without the notice: the start-up try must have left it.
    jump_click(*TABS[3])
    plain = settle()
    clicks[0] = clicks[0] and changed(pictures[0], plain, PANE) > 3000
    print(f"        click 0: {'arrived' if clicks[0] else 'lost'}", flush=True)
    for i, picture in enumerate(pictures):
        if i < 2 or not clicks[i]:
            picture.save(os.path.join(OUT, f"notice-click-{i}.png"))
    key_taps(plain)
    # Last, as the solve then runs on: "▶ Calculer".
    if reopen_notice():
        close_notice_then(lambda: jump_click(*SOLVE))
        clicks.append(wait_for_solve(p, err))
    else:
        check(False, "solve: the notice shows again")
        clicks.append(False)
    print(f"        click {CLICKS - 1}: {'arrived' if clicks[-1] else 'lost'}", flush=True)
    check(sum(clicks) == CLICKS,
          f"clicks: {sum(clicks)} of {CLICKS} clicks made {GAP_S} s after the notice closes "
          f"reach their button ({clicks})")


def main():
    os.makedirs(OUT, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="talvorn-notice-")
    project = grid_project(os.path.join(folder, "grille-40x40x12.talvorn"))
    env, home = environment({})
    del env["TALVORN_NO_SPLASH"]  # the notice shows at start
    with open(os.path.join(home, "err.txt"), "w+", encoding="utf-8") as err:
        p = subprocess.Popen([EXE, project], env=env, cwd=home, stdout=subprocess.DEVNULL,
                             stderr=err, text=True)
        window = main_window(p, tries=600)
        check(bool(window), "the window is found")
        if window:
            xdotool("windowfocus", "--sync", window)
            _, shown = wait_for(notice_shown, timeout=120)
            check(shown, "the notice shows at start")
            if shown:
                run(p, err)
        p.terminate()
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        if failures:
            err.seek(0)
            print(err.read()[-3000:])
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
