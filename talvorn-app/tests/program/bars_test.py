"""The menu bar, the band and the keyboard shortcuts of the program itself under Xvfb.

Usage: bars_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

Screenshots of the bars in the preparation and the result views are kept in OUTPUT_DIR as PNG
files for a person to look at; keys and clicks are sent with xdotool.
"""
import os
import shutil
import subprocess
import sys
import time

from program_support import (EXE, OUT, PROJECT, failures, check, read_ppm, environment, xdotool,
    point, press, main_window)


def screenshot(name, extra, english=False):
    """Runs the program until its automatic screenshot; keeps the whole window and its top bars."""
    shot = os.path.join(OUT, name + ".ppm")
    env, home = environment({"TALVORN_SCREENSHOT": shot, **extra}, english=english)
    p = subprocess.run([EXE, PROJECT], env=env, cwd=home, capture_output=True, text=True,
                       timeout=120)
    check(p.returncode == 0, f"{name}: screenshot taken (exit {p.returncode})")
    if p.returncode != 0:
        print(p.stderr[-2000:])
        return None
    image = read_ppm(shot)
    image.save(os.path.join(OUT, name + ".png"))
    image.crop((0, 0, image.width, 90)).save(os.path.join(OUT, name + "-bars.png"))
    os.remove(shot)
    return image


def chord_until(key, done, timeout=15.0):
    """Holds Ctrl+key until `done()` holds (or the time runs out): under load a frame can last
    longer than a short key press, and the toolkit only sees keys that are down at a frame."""
    xdotool("keydown", "ctrl", "keydown", key)
    end = time.monotonic() + timeout
    ok = done()
    while not ok and time.monotonic() < end:
        time.sleep(0.1)
        ok = done()
    xdotool("keyup", key, "keyup", "ctrl")
    time.sleep(0.3)
    return ok


def windows():
    found = xdotool("search", "--onlyvisible", "--name", ".")
    return set(found.stdout.split())


def keys_and_quit():
    """Ctrl+S saves the project, Ctrl+O shows the open dialog (cancelled with Escape), then File →
    Quit ends the run."""
    env, home = environment({})
    project = os.path.join(home, "cadre.talvorn")
    shutil.copy(PROJECT, project)
    os.utime(project, (0, 0))
    with open(os.path.join(home, "err.txt"), "w+") as err:
        p = subprocess.Popen([EXE, project], env=env, cwd=home, stdout=subprocess.DEVNULL,
                             stderr=err, text=True)
        window = main_window()
        check(bool(window), "keys: the window is found")
        time.sleep(2)
        xdotool("windowfocus", "--sync", window)
        # The window repaints on input only: every press is held over a few frames, and the
        # pointer rests on a target before it is pressed.
        point(700, 500)
        saved = chord_until("s", lambda: os.stat(project).st_mtime > 0)
        check(saved, "keys: Ctrl+S writes the project to its file")
        before = windows()
        dialog = set()

        def dialog_shown():
            nonlocal dialog
            dialog = windows() - before
            return bool(dialog)

        check(chord_until("o", dialog_shown), "keys: Ctrl+O shows the open dialog")
        if dialog:
            xdotool("windowfocus", "--sync", sorted(dialog)[0])
            xdotool("key", "Escape")
            time.sleep(1)
            xdotool("windowfocus", "--sync", window)
        # File, then its last entry Quit.
        point(*FILE_MENU)
        press()
        point(FILE_MENU[0], QUIT[1] - 25)
        point(*QUIT)
        press()
        try:
            code = p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            code = None
        err.seek(0)
        log = err.read()
    check(code == 0, f"keys: File → Quit ends the run normally (exit {code})")
    if failures:
        print(log[-3000:])


# Where the File menu's title and its Quit entry lie on the screen (the window sits at the top left
# of the server, one point per pixel), as the preparation screenshot shows them.
FILE_MENU = (148, 10)
QUIT = (148, 325)


LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
VULKAN = {"TALVORN_RENDERER": "vulk", "VK_ICD_FILENAMES": LAVAPIPE, "VK_DRIVER_FILES": LAVAPIPE}
# The application icon's navy square.
ICON_NAVY = (18, 28, 56)


def brand_checks(name, image):
    """The menu bar's brand starts with the 19-point application icon, before the product name."""
    box = (0, 0, 40, 30)
    navy = sum(1 for x in range(box[0], box[2]) for y in range(box[1], box[3])
               if max(abs(a - b) for a, b in zip(image.getpixel((x, y)), ICON_NAVY)) <= 20)
    # The bent beam and the load arrow: red, yellow and orange.
    warm = sum(1 for x in range(box[0], box[2]) for y in range(box[1], box[3])
               if (lambda p: p[0] - p[2] > 60)(image.getpixel((x, y))))
    check(navy > 150 and warm >= 6,
          f"{name}: the brand shows the application icon ({navy} navy, {warm} warm pixels)")


def main():
    os.makedirs(OUT, exist_ok=True)
    preparation = screenshot("bars-preparation", {"TALVORN_SCREENSHOT_DELAY_S": "1"})
    if preparation:
        brand_checks("opengl", preparation)
    vulkan = screenshot("bars-preparation-vulkan", {"TALVORN_SCREENSHOT_DELAY_S": "1", **VULKAN})
    if vulkan:
        brand_checks("vulkan", vulkan)
    results = screenshot("bars-results", {"TALVORN_AUTOSOLVE": "1", "TALVORN_SCREENSHOT_DELAY_S": "4"})
    if preparation and results:
        # The band's left end: the main tabs before the solve, the result path after it.
        tabs = (0, 20, 320, 50)
        check(preparation.crop(tabs).tobytes() != results.crop(tabs).tobytes(),
              "the band shows another row once the results are on display")
    screenshot("bars-results-en", {"TALVORN_AUTOSOLVE": "1", "TALVORN_SCREENSHOT_DELAY_S": "4"},
               english=True)
    keys_and_quit()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
