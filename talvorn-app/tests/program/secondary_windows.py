#!/usr/bin/env python3
"""The program's secondary windows under Xvfb: the splash, the licences dialog, the Preferences
window and the Natural modes window (free-free with the dense method, the first case's supports
with the sparse method), each as a screenshot kept as PNG in OUTPUT_DIR.

Usage: secondary_windows.py TALVORN_EXE OUTPUT_DIR DATA_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from program_support import EXE, OUT, DATA, failures, check, read_ppm


def shot(name, args=(), extra=None, delay="1.5", exe=EXE):
    home = tempfile.mkdtemp(prefix="talvorn-windows-" + name + "-")
    ppm = os.path.join(OUT, name + ".ppm")
    if os.path.exists(ppm):
        os.remove(ppm)
    env = {k: v for k, v in os.environ.items() if not k.startswith("TALVORN_")}
    env.update({"LOCALAPPDATA": home, "TALVORN_NO_SPLASH": "1", "TALVORN_SCREENSHOT": ppm,
                "TALVORN_SCREENSHOT_DELAY_S": delay, "SPDLOG_LEVEL": "info"})
    for key, value in (extra or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    try:
        p = subprocess.run([exe, *args], env=env, cwd=home, capture_output=True, text=True,
                           timeout=120)
        code, err = p.returncode, p.stderr
    except subprocess.TimeoutExpired:
        code, err = None, ""
    check(code == 0, f"{name}: exit code {code}")
    if os.path.exists(ppm):
        read_ppm(ppm).save(os.path.join(OUT, name + ".png"))
        os.remove(ppm)
    check(os.path.exists(os.path.join(OUT, name + ".png")), f"{name}: screenshot written")
    shutil.rmtree(home, ignore_errors=True)
    return err


def text_rows(image, box):
    """Pixel rows of `box` that hold dark ink (the dialog's text in the light theme)."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1)
               if any(sum(image.getpixel((x, y))) < 300 for x in range(x0, x1, 2)))


def licences_elsewhere():
    """The licence text travels inside the program: a copy of it in a folder of its own, with no
    file beside it, shows the same dialog as the build's, full of text."""
    folder = tempfile.mkdtemp(prefix="talvorn-moved-")
    moved = os.path.join(folder, "talvorn")
    shutil.copy2(EXE, moved)
    shot("licences-moved", extra={"TALVORN_LICENSES": "1"}, exe=moved)
    shutil.rmtree(folder, ignore_errors=True)
    here, there = (os.path.join(OUT, n + ".png") for n in ("licences", "licences-moved"))
    if not (os.path.exists(here) and os.path.exists(there)):
        return
    a, b = Image.open(here).convert("RGB"), Image.open(there).convert("RGB")
    check(a.tobytes() == b.tobytes(), "licences: the moved program shows the same dialog")
    # The scroll area of the dialog (900 × 760 points centred on the 1500 × 950 window): its lower
    # half is lines of text, not one line saying that a file is missing.
    rows = text_rows(b, (320, 500, 1180, 820))
    check(rows > 100, f"licences: the moved program's dialog is full of text ({rows} rows of ink)")


def main():
    os.makedirs(OUT, exist_ok=True)
    model = os.path.join(DATA, "portal_frame.talvorn")
    shot("splash", extra={"TALVORN_NO_SPLASH": None})
    shot("licences", extra={"TALVORN_LICENSES": "1"})
    licences_elsewhere()
    shot("preferences", extra={"TALVORN_PREFS": "1"})
    shot("modal-free", [model], {"TALVORN_MODAL": "free"}, delay="4")
    shot("modal-sparse", [model], {"TALVORN_MODAL": "sparse"}, delay="4")
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


if __name__ == "__main__":
    main()
