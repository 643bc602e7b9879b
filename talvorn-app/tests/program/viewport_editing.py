"""Editing a small frame through the viewport of the program itself under Xvfb.

Usage: viewport_editing.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The portal frame of DATA_DIR gets a diagonal brace through the centre of its bounding box, which
the camera fitted at start-up puts at the centre of the 3D view. One run clicks tool tiles and the
view and drags a handle with xdotool, saves with Ctrl+S and reads the written project back; the
others show a tool's hover feedback and the result tooltip under the pointer scripted by
TALVORN_FAKE_POINTER. Screenshots are kept in
OUTPUT_DIR as PNG files for a person to look at.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

from program_support import (OUT, DATA, WIDTH, HEIGHT, failures, check, near, xdotool, point,
    press, key, grab, launch, stop)

PAPER_VIEW = (0xF6, 0xF7, 0xFA)
# Palette entries of the Paper theme: warning (a point on a segment under the pointer, and the
# tool's instruction).
WARNING = (0xC9, 0x8A, 0x00)
# The tooltip's fill (panel colour).
BOX_FILL = (0xFD, 0xFC, 0xFA)
# The accent: the chosen first point and its line to the pointer.
ACCENT = (0x1E, 0x3A, 0x8A)
# Centres of the Model tab's tool tiles (the window sits at the top left of the server, one point
# per pixel), as the preparation screenshot shows them.
TILE_SEGMENT = (45, 188)
TILE_JOINT_ON_SEGMENT = (191, 248)
TILE_PULL = (118, 248)


def braced_project(folder):
    """The portal frame with a brace from its foot at the origin to its top corner (1000, 0, 1000);
    returns the file's path and the brace's id."""
    with open(os.path.join(DATA, "portal_frame.talvorn"), encoding="utf-8") as f:
        project = json.load(f)
    brace = project["next_id"]
    segment = dict(project["segments"]["7"])
    segment.update({"a": 3, "b": 5})
    project["segments"][str(brace)] = segment
    project["next_id"] = brace + 1
    path = os.path.join(folder, "cadre.talvorn")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(project, f, indent=2)
    return path, brace


def click(x, y):
    point(x, y)
    press()


def view_rect(image):
    """The 3D view's rectangle: the widest runs of its background colour across and down the
    window (over a few rows and columns, as the model and the overlays cut some of them)."""
    def run(pixels):
        best, start = (0, 0), None
        for i, p in enumerate(pixels + [None]):
            if p is not None and near(p, PAPER_VIEW):
                start = i if start is None else start
            elif start is not None:
                best = max(best, (start, i), key=lambda r: r[1] - r[0])
                start = None
        return best
    rows = [run([image.getpixel((x, y)) for x in range(WIDTH)]) for y in (150, 450, 700)]
    left, right = max(rows, key=lambda r: r[1] - r[0])
    # Columns near the view's sides, clear of the overlays (chips, display bar, legend) and of
    # their shadows.
    columns = [run([image.getpixel((x, y)) for y in range(HEIGHT)])
               for x in (left + 4, right - 4)]
    top, bottom = max(columns, key=lambda r: r[1] - r[0])
    return left, top, right, bottom


def coloured(image, colour, box, tolerance=24):
    x0, y0, x1, y1 = box
    return sum(1 for x in range(x0, x1) for y in range(y0, y1)
               if near(image.getpixel((x, y)), colour, tolerance))


def orange(image, box):
    """Pixels of the warning colour's hue, blended into the background or not (thin text)."""
    x0, y0, x1, y1 = box
    return sum(1 for x in range(x0, x1) for y in range(y0, y1)
               if (lambda p: p[0] - p[2] > 60 and p[0] >= p[1] + 15)(image.getpixel((x, y))))


def start(project, extra=None):
    p, err = launch(project, extra)
    # The first frames take a while on a loaded machine: wait until the view shows.
    for _ in range(60):
        left, top, right, bottom = view_rect(grab())
        if right - left > 400 and bottom - top > 400:
            break
        time.sleep(0.25)
    time.sleep(1)
    return p, err


def edit_run():
    """A joint on the brace with the joint-on-segment tool, a segment pulled up out of it with its
    Z handle, saved with Ctrl+S."""
    folder = tempfile.mkdtemp(prefix="talvorn-editing-project-")
    project, brace = braced_project(folder)
    p, err = start(project)
    before = grab()
    left, top, right, bottom = view_rect(before)
    check(right - left > 400 and bottom - top > 400,
          f"edit: the 3D view is found at {left}, {top} – {right}, {bottom}")
    cx, cy = (left + right) // 2, (top + bottom) // 2

    click(*TILE_JOINT_ON_SEGMENT)
    point(cx, cy)
    armed = grab()
    prompt = (cx - 250, top + 8, cx + 250, top + 30)
    check(orange(armed, prompt) > 100, "edit: the tool's instruction shows over the view")
    press()
    # The new joint is selected and shows its handles: with the pull tool, dragging its Z handle
    # (straight up on the screen from the joint) pulls a segment out of it.
    click(*TILE_PULL)
    point(cx, cy - 40)
    xdotool("mousedown", "1")
    time.sleep(0.3)
    for step in range(1, 11):
        point(cx, cy - 40 - 8 * step)
    xdotool("mouseup", "1")
    time.sleep(0.6)
    key("Escape")
    key("ctrl", "s")
    time.sleep(1)
    edited = grab()
    edited.save(os.path.join(OUT, "viewport-edit.png"))
    check(orange(edited, prompt) < 10, "edit: Escape leaves the tool")
    log = stop(p, err)

    with open(project, encoding="utf-8") as f:
        saved = json.load(f)
    nodes = {int(k): v["pos"] for k, v in saved["nodes"].items()}
    new = [n for n, pos in nodes.items() if n > brace]
    joint = min(new) if new else None
    check(len(new) == 2, f"edit: a joint added on the brace and one pulled out of it ({new})")
    if joint is not None:
        pos = nodes[joint]
        # The click lands within a few points of the centre: a few millimetres along the brace.
        check(abs(pos[0] - 500) < 25 and abs(pos[2] - 500) < 25 and abs(pos[0] - pos[2]) < 1e-6,
              f"edit: the joint lies on the brace near its middle, {pos}")
        ends = [(s["a"], s["b"]) for s in saved["segments"].values()]
        check((3, joint) in ends and (joint, 5) in ends,
              f"edit: the brace is cut in two at the joint ({ends})")
    if len(new) == 2:
        pulled, base = nodes[max(new)], nodes[joint]
        check(pulled[0] == base[0] and pulled[1] == base[1] and pulled[2] > base[2] + 10,
              f"edit: the pulled joint stands above the first one, {pulled}")
        check((joint, max(new)) in ends, "edit: a segment joins them")
    if failures:
        print(log[-3000:])


def screenshot_run(name, fake_pointer, clicks, extra=None):
    """Runs the program until its own screenshot with the pointer scripted at `fake_pointer`,
    after clicking each (x, y) of `clicks` (or the centre of the view for None); returns the
    picture and the view's rectangle."""
    folder = tempfile.mkdtemp(prefix="talvorn-editing-" + name + "-")
    project, _ = braced_project(folder)
    shot = os.path.join(OUT, name + ".ppm")
    if os.path.exists(shot):
        os.remove(shot)
    p, err = start(project, {"TALVORN_FAKE_POINTER": fake_pointer, "TALVORN_SCREENSHOT": shot,
                             "TALVORN_SCREENSHOT_DELAY_S": "10", **(extra or {})})
    left, top, right, bottom = view_rect(grab())
    for at in clicks:
        click(*(at or ((left + right) // 2, (top + bottom) // 2)))
    point(20, HEIGHT - 200)  # the real pointer leaves the view
    try:
        code = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        code = None
    log = stop(p, err)
    check(code == 0 and os.path.exists(shot), f"{name}: screenshot taken (exit {code})")
    if not os.path.exists(shot):
        print(log[-3000:])
        return None, None
    with open(shot, "rb") as f:
        _, size, _, rest = f.read().split(b"\n", 3)
    w, h = (int(v) for v in size.split())
    image = Image.frombytes("RGB", (w, h), rest)
    image.save(os.path.join(OUT, name + ".png"))
    os.remove(shot)
    return image, view_rect(image)


def hover_runs():
    """The segment tool's feedback under the scripted pointer: the ring on the brace, then, with
    the first point chosen on it, the dot and the line to the pointer."""
    image, rect = screenshot_run("viewport-hover", "0.5,0.5", [TILE_SEGMENT])
    if image:
        left, top, right, bottom = rect
        cx, cy = (left + right) // 2, (top + bottom) // 2
        # A ring of radius 7 around the scripted pointer, nothing of it at the centre itself.
        ring = coloured(image, WARNING, (cx - 10, cy - 10, cx + 11, cy + 11))
        check(ring > 20, f"hover: a point-on-segment ring under the scripted pointer ({ring} px)")
        check(coloured(image, WARNING, (cx - 2, cy - 2, cx + 3, cy + 3)) == 0,
              "hover: the ring is hollow")

    image, rect = screenshot_run("viewport-first-point", "0.25,0.5", [TILE_SEGMENT, None])
    if image:
        left, top, right, bottom = rect
        cx, cy = (left + right) // 2, (top + bottom) // 2
        px = left + (right - left) // 4
        check(coloured(image, ACCENT, (cx - 3, cy - 3, cx + 4, cy + 4), 40) > 20,
              "first point: a dot on the chosen point")
        # The line runs level from the dot to the pointer, over the background and the columns.
        on_line = [x for x in range(px + 10, cx - 10, 4)
                   if coloured(image, ACCENT, (x, cy - 1, x + 1, cy + 2), 40) > 0]
        check(len(on_line) > 0.8 * len(range(px + 10, cx - 10, 4)),
              f"first point: a line from the dot to the pointer ({len(on_line)} samples)")

    # With the results on display the Select tool reads them under the pointer.
    image, rect = screenshot_run("viewport-tooltip", "0.5,0.5", [], {"TALVORN_AUTOSOLVE": ""})
    if image:
        left, top, right, bottom = rect
        cx, cy = (left + right) // 2, (top + bottom) // 2
        box = (cx + 18, cy + 18, cx + 18 + 120, cy + 18 + 60)
        fill = coloured(image, BOX_FILL, box, 1)
        dark = sum(1 for x in range(box[0], box[2]) for y in range(box[1], box[3])
                   if sum(image.getpixel((x, y))) < 300)
        check(fill > 2000 and dark > 100,
              f"tooltip: a box of text below right of the pointer ({fill} filled, {dark} dark)")


def chip_run():
    """A click on the brace selects it: the selection chip appears at the view's top left corner,
    in the framed overlay of the display bar (12-point margins left and right, a shadow below)."""
    image, rect = screenshot_run("viewport-chip", "0.02,0.02", [None])
    if not image:
        return
    left, top, right, bottom = rect
    x0, y0 = left + 18, top + 18
    # The frame's extent: the fill colour runs right along its top margin and down its left one.
    row = y0 + 3
    fill_x = [x for x in range(x0, x0 + 600) if near(image.getpixel((x, row)), BOX_FILL, 2)]
    fill_y = [y for y in range(y0, y0 + 80) if near(image.getpixel((x0 + 6, y)), BOX_FILL, 2)]
    check(len(fill_x) > 100 and len(fill_y) > 20,
          f"chip: a framed box at the view's top left ({len(fill_x)} × {len(fill_y)} px of fill)")
    if len(fill_x) <= 100 or len(fill_y) <= 20:
        return
    x1, y1 = max(fill_x), max(fill_y)
    ink = [x for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)
           if sum(image.getpixel((x, y))) < 450]
    # Margins from the frame's outer edges (its border is drawn over two pixel columns); the last
    # glyph's ink may end a pixel short of its advance.
    outer = x1 + 2
    left_margin = min(ink) - x0 if ink else None
    right_margin = outer - max(ink) if ink else None
    check(bool(ink) and left_margin >= 12 and right_margin >= 10,
          f"chip: its text keeps the 12-point margins ({left_margin} left, {right_margin} right)")
    # The shadow: below the frame the view is darker than its own background, fading out.
    below = [sum(PAPER_VIEW) - sum(image.getpixel(((x0 + x1) // 2, y))) for y in
             (y1 + 6, y1 + 14, y1 + 30)]
    check(below[0] > below[1] > 0 and below[2] <= 1,
          f"chip: a soft shadow below the frame (darkening {below})")


def main():
    os.makedirs(OUT, exist_ok=True)
    edit_run()
    hover_runs()
    chip_run()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)
    print("all passed")


main()
