"""The `System` theme follows the desktop's dark or light preference, under Xvfb.

Usage: desktop_theme.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The desktop's preference is a GTK settings file in a folder of the test's own (XDG_CONFIG_HOME), or
GTK_THEME. With the theme `System` in the preferences, the program starts in the Night palette when
the desktop says dark; the file rewritten to say light while the program runs, with no input, turns
the window to Paper within a few seconds, and back. Both renderers are run. The screen is read from
the X server (not through the program, which would draw a frame for it); the pictures are kept in
OUTPUT_DIR as PNG files for a person to look at.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, WIDTH, HEIGHT, PROJECT, failures, check, near, environment,
                             xdotool, main_window, stop, grab)

# The menu bar's and the 3D view's fills of the two palettes System chooses from.
BAR = {"Night": (0x12, 0x14, 0x1C), "Paper": (0xF7, 0xF5, 0xF0)}
VIEW = {"Night": (0x10, 0x12, 0x1A), "Paper": (0xF6, 0xF7, 0xFA)}
# A stretch of the menu bar right of its menus, and a corner of the 3D view clear of the model,
# the legend, the triad and the chips.
BAR_BOX = (700, 4, 900, 14)
VIEW_BOX = (560, 80, 760, 110)

LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
VULKAN = {"TALVORN_RENDERER": "vulk", "VK_ICD_FILENAMES": LAVAPIPE, "VK_DRIVER_FILES": LAVAPIPE}

DARK = "[Settings]\ngtk-application-prefer-dark-theme=true\ngtk-theme-name=Adwaita\n"
LIGHT = "[Settings]\ngtk-application-prefer-dark-theme=false\ngtk-theme-name=Adwaita\n"


def share(image, box, colour):
    pixels = list(image.crop(box).getdata())
    return sum(1 for p in pixels if near(p, colour, 3)) / max(len(pixels), 1)


def palette_of(image):
    """"Night" or "Paper" when both the menu bar and the view show that palette's fills, else None."""
    for name in ("Night", "Paper"):
        if share(image, BAR_BOX, BAR[name]) > 0.9 and share(image, VIEW_BOX, VIEW[name]) > 0.9:
            return name
    return None


def write_settings(config, text):
    os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
    # Written whole and then moved into place, as desktops do, so that no half file is read.
    path = os.path.join(config, "gtk-3.0", "settings.ini")
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)


def start(name, theme, gtk_theme=None, settings=None, extra=None):
    """Starts the program in `theme` with the desktop's settings file saying `settings` (none: no
    file) and GTK_THEME set to `gtk_theme` (none: unset). Returns the process, its log file and
    the configuration folder."""
    config = tempfile.mkdtemp(prefix=f"talvorn-desktop-{name}-")
    if settings is not None:
        write_settings(config, settings)
    env, home = environment({"XDG_CONFIG_HOME": config, **(extra or {})}, theme=theme)
    env.pop("GTK_THEME", None)
    if gtk_theme is not None:
        env["GTK_THEME"] = gtk_theme
    err = open(os.path.join(home, "err.txt"), "w+")
    p = subprocess.Popen([EXE, PROJECT], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=err,
                         text=True)
    window = main_window(p)
    check(bool(window), f"{name}: the window is found")
    if window:
        xdotool("windowfocus", "--sync", window)
    return p, err, config


def wait_for(palette, seconds):
    """The screen once it shows `palette`, with the time it took, or the last picture and None."""
    start_time = time.monotonic()
    while True:
        image = grab()
        if palette_of(image) == palette:
            return image, time.monotonic() - start_time
        if time.monotonic() - start_time > seconds:
            return image, None
        time.sleep(0.25)


def follow_run(renderer, extra):
    """A dark desktop at start-up, then light, then dark again, the program left alone."""
    name = f"system-{renderer}"
    p, err, config = start(name, "System", settings=DARK, extra=extra)
    image, _ = wait_for("Night", 10)
    image.save(os.path.join(OUT, f"{name}-dark.png"))
    check(palette_of(image) == "Night", f"{name}: a dark desktop at start-up gives Night")
    for text, palette, step in ((LIGHT, "Paper", "light"), (DARK, "Night", "dark-again")):
        write_settings(config, text)
        image, took = wait_for(palette, 8)
        image.save(os.path.join(OUT, f"{name}-{step}.png"))
        check(took is not None and took < 6,
              f"{name}: the desktop turned {step}, the window follows by itself within a few "
              f"seconds ({'never' if took is None else f'{took:.1f} s'})")
    log = stop(p, err)
    shutil.rmtree(config, ignore_errors=True)
    if failures:
        print(log[-2000:])


def start_runs():
    """What the desktop says at start-up, and a theme of its own that does not follow it."""
    cases = [
        ("gtk-theme-dark", "System", "Adwaita:dark", LIGHT, "Night"),
        ("gtk-theme-light", "System", "Adwaita", DARK, "Paper"),
        ("no-preference", "System", None, None, "Paper"),
        ("paper-on-dark", "Paper", "Adwaita:dark", DARK, "Paper"),
    ]
    for name, theme, gtk_theme, settings, palette in cases:
        p, err, config = start(name, theme, gtk_theme, settings)
        image, _ = wait_for(palette, 10)
        # Longer than the desktop's two-second reading: the palette stays.
        time.sleep(2.5)
        image = grab()
        image.save(os.path.join(OUT, f"{name}.png"))
        check(palette_of(image) == palette, f"{name}: {palette} ({palette_of(image)})")
        stop(p, err)
        shutil.rmtree(config, ignore_errors=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    follow_run("opengl", {})
    follow_run("vulkan", VULKAN)
    start_runs()
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
