"""The pictures the program captures of its 3D view, under Xvfb.

Usage: capture_pictures.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The portal frame is solved and captured by the automation variables, with a screenshot asked for
as well: the run ends by itself once the capture's file is written, and the screenshot shows the
window after it. The captured pictures (GIF frames, the report's views) show the scene, its legend
and the axis triad: where the display bar and the case chip stand in the window, they show the
view's background. Whatever is open over the view when the capture starts (the splash of a first
start on its dimmed backdrop, the licences window) stays out of the pictures, which are those of a
run with nothing open, and shows again in the window once the capture is done. The pictures are
kept in OUTPUT_DIR as PNG files for a person to look at.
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

from program_support import EXE, OUT, PROJECT, failures, check, near, read_ppm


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


def capture_run(kind, english, theme, name, covered=None):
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


def main():
    os.makedirs(OUT, exist_ok=True)
    run("gif", False, None)
    run("report", True, "Night")
    reference = run("report", False, None)
    covered_run("splash", reference)
    covered_run("licences", reference)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
