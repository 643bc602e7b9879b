"""The pictures the program captures of its 3D view, under Xvfb.

Usage: capture_pictures.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The portal frame is solved and captured by the automation variables, with a screenshot asked for
as well: the run ends by itself once the capture's file is written, and the screenshot shows the
window after it. The captured pictures (GIF frames, the report's views) show the scene, its legend
and the axis triad: where the display bar and the case chip stand in the window, they show the
view's background. Whatever is open over the view when the capture starts (the splash of a first
start on its dimmed backdrop, the licences window) stays out of the pictures, which are those of a
run with nothing open, and shows again in the window once the capture is done. A selected segment
is shown in the selection's colour in the window and in the colours of the fields in the pictures.
After a modal analysis the view draws the mode shape, and its legend names the mode instead of
showing the static field's strip. The pictures are kept in OUTPUT_DIR as PNG files for a person to
look at.
"""
import base64
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageSequence, ImageStat

from program_support import EXE, OUT, PROJECT, environment, failures, check, near, read_ppm

# The sources of the scene, whose selection colour the pictures are searched for.
SCENE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                            "src", "viewport", "render", "scene.cpp")
# The most stressed segment of the portal frame (a column), selected in the run that captures a
# selection: its stresses take the warm end of the ramp.
SELECTED_SEGMENT = "7"


def background_share(image, box, background):
    region = image.crop(box)
    pixels = list(region.getdata())
    return sum(1 for p in pixels if near(p, background, 3)) / max(len(pixels), 1)


def overlay_boxes(w, h):
    """Where the display bar (bottom centre, 18 points above the lower edge) and the case chip
    (right, from 112 points below the top) stand in a view of w × h points."""
    return {"display bar": (w // 2 - 180, h - 18 - 30, w // 2 + 180, h - 22),
            "case chip": (w - 18 - 140, 116, w - 24, 170)}


def view_in_window(window, picture):
    """The place of the captured view in the window's screenshot: where the axis triad (drawn in
    both at the same place of the view) matches."""
    w, h = picture.size
    triad = picture.crop((w - 100, 10, w - 10, 100))
    for top in range(30, 90):
        for left in range(200, 420):
            box = (left + w - 100, top + 10, left + w - 10, top + 100)
            if box[2] > window.width or box[3] > window.height:
                continue
            # Mean difference: the GIF's palette moves colours a little.
            diff = ImageStat.Stat(ImageChops.difference(window.crop(box), triad)).mean
            if max(diff) < 4.0:
                return left, top
    return None


# The 3D view's background in the Paper theme.
PAPER_VIEW = (0xF6, 0xF7, 0xFA)


def selection_colour(dark):
    """The scene's selection colour (RGB, 0 to 1) for a dark or a light palette, as the scene's
    code has it: the first member of the pair for a dark palette."""
    with open(SCENE_SOURCE, encoding="utf-8") as f:
        source = f.read()
    found = re.search(r"k_selection\{\{([^}]*)\},\s*\{([^}]*)\}\}", source)
    assert found, "the selection colour is in the scene's code"
    member = found.group(1 if dark else 2)
    return tuple(float(v.strip().rstrip("F")) for v in member.split(",")[:3])


def selection_pixels(image, colour):
    """How many pixels show the selection's colour under the scene's light: the colour times a
    shade of 0.45 to 1 on the lit volumes, the colour itself on the flat lines."""
    r0, g0, b0 = (255 * c for c in colour)
    count = 0
    for r, g, b in image.getdata():
        shade = b / b0
        if 0.42 <= shade <= 1.02 and abs(r - r0 * shade) <= 6 and abs(g - g0 * shade) <= 6:
            count += 1
    return count


def without_triad(image):
    """The view without its axis triad (top right, 112 points square), whose Z axis is blue."""
    w, h = image.size
    out = image.copy()
    out.paste((0, 0, 0), (w - 112, 0, w, 112))
    return out


def ramp(t):
    """The colour ramp of the results, 0 to 1, from blue through green and yellow to red."""
    if t < 0.25:
        s = 4 * t
        return 0.05, 0.2 + 0.6 * s, 0.85 - 0.3 * s
    if t < 0.5:
        s = 4 * (t - 0.25)
        return 0.05 + 0.25 * s, 0.8, 0.55 - 0.45 * s
    if t < 0.75:
        s = 4 * (t - 0.5)
        return 0.3 + 0.65 * s, 0.8 - 0.05 * s, 0.1
    s = 4 * (t - 0.75)
    return 0.95, 0.75 - 0.6 * s, 0.1 - 0.05 * s


def as_bytes(colour):
    """A colour as the legend paints it: each component truncated to a byte."""
    return tuple(min(255, int(255 * c)) for c in colour)


# The colours of the legend's 48 bands.
BANDS = {as_bytes(ramp((i + 0.5) / 48)) for i in range(48)}


def capture_run(kind, english, theme, name, covered=None, extra=None):
    """One run that solves the portal frame, captures `kind` and ends with a screenshot of the
    window. `covered` names what is open over the view meanwhile: "splash" (a first start, the
    splash not accepted) or "licences". Returns the captured pictures and the window's screenshot,
    or None when the run wrote neither."""
    folder = os.path.join(OUT, name)
    shutil.rmtree(folder, ignore_errors=True)
    home = tempfile.mkdtemp(prefix="talvorn-capture-")
    tools = os.path.join(home, "tools")
    os.makedirs(tools)
    # The written file is opened with the desktop's default application: record it instead.
    with open(os.path.join(tools, "xdg-open"), "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\necho "$1" >> "{home}/opened.txt"\n')
    os.chmod(os.path.join(tools, "xdg-open"), 0o755)
    prefs = {"lang": "En"} if english else {}
    if theme:
        prefs["appearance"] = {"theme": theme}
    os.makedirs(os.path.join(home, "Talvorn"))
    with open(os.path.join(home, "Talvorn", "preferences.json"), "w", encoding="utf-8") as f:
        json.dump(prefs, f)
    shot = os.path.join(home, "window.ppm")
    env = {k: v for k, v in os.environ.items() if not k.startswith("TALVORN_")}
    env.update({"LOCALAPPDATA": home, "TALVORN_NO_SPLASH": "1", "SPDLOG_LEVEL": "info",
                "TALVORN_AUTOSOLVE": "", "TALVORN_CAPTURE": kind, "TALVORN_EXPORT": folder,
                "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "0.5",
                "PATH": tools + os.pathsep + env.get("PATH", "")})
    if covered == "splash":
        del env["TALVORN_NO_SPLASH"]  # a fresh preferences folder: the splash waits for its answer
    elif covered == "licences":
        env["TALVORN_LICENSES"] = ""
    env.update(extra or {})
    p = subprocess.run([EXE, PROJECT], env=env, cwd=home, capture_output=True, text=True,
                       timeout=180)
    check(p.returncode == 0, f"{name}: the run ends by itself with exit code 0 ({p.returncode})")
    file = os.path.join(folder, "animation.gif" if kind == "gif" else "rapport.html")
    check(os.path.exists(file), f"{name}: {os.path.basename(file)} written before the end")
    check(os.path.exists(shot), f"{name}: the screenshot written")
    done = "Export finished" if english else "Export terminé"
    check(f"status line: {done}" in p.stderr,
          f"{name}: the screenshot shows the window after the export")
    if not (os.path.exists(file) and os.path.exists(shot)):
        print(p.stderr[-3000:])
        return None
    window = read_ppm(shot)
    window.save(os.path.join(OUT, f"{name}-window.png"))

    if kind == "gif":
        gif = Image.open(file)
        frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        check(len(frames) == 12, f"{name}: 12 frames ({len(frames)})")
        pictures = [frames[0], frames[len(frames) // 2]]
    else:
        html = open(file, "rb").read()
        views = re.findall(rb"data:image/png;base64,([A-Za-z0-9+/=]+)", html)
        check(len(views) == 3, f"{name}: three views in the report ({len(views)})")
        pictures = [Image.open(io.BytesIO(base64.b64decode(v))).convert("RGB") for v in views]
    for i, picture in enumerate(pictures):
        picture.save(os.path.join(OUT, f"{name}-picture-{i}.png"))
    return pictures, window


def run(kind, english, theme):
    name = f"{kind}-{'en' if english else 'fr'}-{(theme or 'paper').lower()}"
    captured = capture_run(kind, english, theme, name)
    if captured is None:
        return None
    pictures, window = captured
    for i, picture in enumerate(pictures):
        w, h = picture.size
        background = picture.getpixel((w // 2, h - 6))
        place = view_in_window(window, picture)
        check(place is not None, f"{name}, picture {i}: its view found in the window")
        for what, box in overlay_boxes(w, h).items():
            share = background_share(picture, box, background)
            # The GIF's palette shifts colours a little; the report's PNG keeps them.
            check(share > 0.97, f"{name}, picture {i}: no {what} in the picture "
                                f"({100 * share:.1f} % background)")
            if place is not None:
                left, top = place
                in_window = (box[0] + left, box[1] + top, box[2] + left, box[3] + top)
                shown = background_share(window, in_window, background)
                check(shown < 0.9, f"{name}, picture {i}: the window shows the {what} there "
                                   f"({100 * shown:.1f} % background)")
    return captured


def covered_run(covered, reference):
    """The report captured while `covered` is open over the view: the same pictures as `reference`
    (the pictures and the window of a run with nothing open), and the window shows it again, on
    its dimmed backdrop, once the capture is done."""
    name = f"report-fr-paper-{covered}"
    captured = capture_run("report", False, None, name, covered)
    if captured is None or reference is None:
        return
    pictures, window = captured
    reference, clean_window = reference
    check(len(pictures) == len(reference), f"{name}: as many views as without it")
    for i, (picture, clean) in enumerate(zip(pictures, reference)):
        w, h = picture.size
        check(near(picture.getpixel((w // 2, h - 6)), PAPER_VIEW, 3),
              f"{name}, picture {i}: the view's own background, not dimmed "
              f"({picture.getpixel((w // 2, h - 6))})")
        if picture.size != clean.size:
            check(False, f"{name}, picture {i}: the size of the clean view ({picture.size})")
            continue
        diff = ImageChops.difference(picture, clean)
        mean = max(ImageStat.Stat(diff).mean)
        # Pixels that differ at all: anti-aliased edges may move by a shade, nothing more.
        differing = sum(1 for p in diff.getdata() if max(p) > 24) / (w * h)
        check(mean < 0.5 and differing < 0.001,
              f"{name}, picture {i}: the view of the run with nothing open (mean difference "
              f"{mean:.2f}, {100 * differing:.2f} % of the pixels differ)")
    # The dialog over its backdrop: the window's corners, which no dialog covers, are darker than
    # with nothing open.
    for corner in ((3, window.height - 3), (window.width - 3, window.height - 3)):
        dimmed, clean = window.getpixel(corner), clean_window.getpixel(corner)
        check(all(d < c - 40 for d, c in zip(dimmed, clean)),
              f"{name}: the window shows it again after the capture, the rest dimmed "
              f"(corner {corner}: {dimmed}, {clean} with nothing open)")


def selected_run(reference):
    """The report captured with the most stressed segment selected: the live window paints it in
    the selection's colour, the report's three views show it in the colours of their fields, with
    nowhere a pixel of the selection's colour: they are the views of the run with nothing
    selected (`reference`)."""
    name = "report-fr-paper-selected"
    captured = capture_run("report", False, None, name,
                           extra={"TALVORN_SELECT_SEG": SELECTED_SEGMENT})
    if captured is None:
        return
    pictures, window = captured
    blue = selection_colour(dark=False)
    place = view_in_window(window, pictures[0])
    check(place is not None, f"{name}: the captured view found in the window")
    if place is not None:
        w, h = pictures[0].size
        left, top = place
        live = without_triad(window.crop((left, top, left + w, top + h)))
        live.save(os.path.join(OUT, f"{name}-window-view.png"))
        shown = selection_pixels(live, blue)
        check(shown > 200, f"{name}: the window paints the selected beam in the selection's "
                           f"colour ({shown} pixels)")
    for i, picture in enumerate(pictures):
        found = selection_pixels(without_triad(picture), blue)
        check(found == 0, f"{name}, picture {i}: no pixel of the selection's colour ({found})")
        if reference is not None and i < len(reference[0]):
            clean = reference[0][i]
            same = picture.size == clean.size and max(
                ImageStat.Stat(ImageChops.difference(picture, clean)).mean) < 0.5
            check(same, f"{name}, picture {i}: the view of the run with nothing selected")


def legend_strip(window):
    """The box of the legend's colour strip in a window's screenshot, from its bands' colours."""
    # The strip's columns hold a band pixel all the way up; a lit face of the scene that happens
    # to take a band's colour holds a few.
    columns = {}
    pixels = window.load()
    for y in range(window.height // 2, window.height):
        for x in range(window.width // 2):
            if pixels[x, y] in BANDS:
                columns.setdefault(x, []).append(y)
    strip = [x for x, ys in columns.items() if len(ys) > 150]
    if len(strip) < 12:
        return None
    ys = [y for x in strip for y in columns[x]]
    return min(strip), min(ys), max(strip) + 1, max(ys) + 1


def background_only(image, box, background):
    return background_share(image, box, background) > 0.99


def mode_run(reference):
    """After a solve and a modal analysis, the view draws the first mode shape in one colour over
    the von Mises colouring: where the legend of the static field stood (in `reference`, the window
    of a solved run), a swatch of the mode's colour and its caption stand, and no band of the
    strip, no title above it."""
    name = "mode-fr-paper"
    if reference is None:
        return
    strip = legend_strip(reference)
    check(strip is not None, f"{name}: the legend's strip found in the solved window")
    if strip is None:
        return
    shot = os.path.join(OUT, f"{name}.ppm")
    if os.path.exists(shot):
        os.remove(shot)
    env, home = environment({"TALVORN_AUTOSOLVE": "", "TALVORN_MODAL": "",
                             "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "4"})
    p = subprocess.run([EXE, PROJECT], env=env, cwd=home, capture_output=True, text=True,
                       timeout=180)
    check(p.returncode == 0, f"{name}: the run ends by itself with exit code 0 ({p.returncode})")
    if not os.path.exists(shot):
        print(p.stderr[-3000:])
        return
    window = read_ppm(shot)
    window.save(os.path.join(OUT, f"{name}-window.png"))
    left, top, right, bottom = strip
    corner = window.crop((left - 4, top - 24, left + 240, bottom + 4))
    corner.save(os.path.join(OUT, f"{name}-legend.png"))
    bands = sum(1 for p in corner.getdata() if p in BANDS)
    check(bands == 0, f"{name}: no band of the static field's strip ({bands} pixels)")
    swatch = as_bytes(selection_colour(dark=False))
    swatch_box = (left, bottom - 18, right, bottom)
    filled = sum(1 for p in window.crop(swatch_box).getdata() if near(p, swatch, 1))
    check(filled > 200, f"{name}: a swatch of the mode's colour at the strip's foot "
                        f"({filled} pixels of {swatch})")
    check(background_only(window, (left, top - 20, left + 200, top - 4), PAPER_VIEW),
          f"{name}: no title of a static field above")
    caption = (right + 4, bottom - 18, right + 200, bottom)
    check(not background_only(window, caption, PAPER_VIEW),
          f"{name}: the caption beside the swatch")


def main():
    os.makedirs(OUT, exist_ok=True)
    run("gif", False, None)
    run("report", True, "Night")
    reference = run("report", False, None)
    covered_run("splash", reference)
    covered_run("licences", reference)
    selected_run(reference)
    mode_run(reference[1] if reference else None)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
