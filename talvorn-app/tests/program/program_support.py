"""What the scripts that drive the program under Xvfb share: their three arguments, the check
list, pixel comparisons, the X server's pointer, keys and screen, the window manager's close
request, a clean environment, and the benchmarks' grid frame as a project file.

Every script is run as SCRIPT TALVORN_EXE OUTPUT_DIR DATA_DIR with DISPLAY naming the X server.
"""
import ctypes
import ctypes.util
import json
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageGrab

EXE, OUT, DATA = (os.path.abspath(a) for a in sys.argv[1:4])
# The main window's size in points (and pixels: Xvfb runs at one pixel a point).
WIDTH, HEIGHT = 1500, 950
PROJECT = os.path.join(DATA, "portal_frame.talvorn")

# What failed so far, in order; a script exits 1 when it is not empty.
failures = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        failures.append(what)


def near(a, b, tolerance=2):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def read_ppm(path):
    """The picture of a binary PPM file as the program's screenshot writes it."""
    with open(path, "rb") as f:
        data = f.read()
    magic, size, maxval, rest = data.split(b"\n", 3)
    w, h = (int(v) for v in size.split())
    assert magic == b"P6" and maxval == b"255", "not a binary PPM"
    assert len(rest) == w * h * 3, f"{len(rest)} colour bytes for {w} x {h}"
    return Image.frombytes("RGB", (w, h), rest)


def environment(extra, english=False, theme=None):
    """The environment of one run: no TALVORN_ variable of the caller's, a fresh preferences folder
    (in English and with a theme when asked), no splash. Returns it with the folder."""
    home = tempfile.mkdtemp(prefix="talvorn-xvfb-")
    env = {k: v for k, v in os.environ.items() if not k.startswith("TALVORN_")}
    env.update({"LOCALAPPDATA": home, "TALVORN_NO_SPLASH": "1", "SPDLOG_LEVEL": "info"})
    env.update(extra)
    prefs = {}
    if english:
        prefs["lang"] = "En"
    if theme:
        prefs["appearance"] = {"theme": theme}
    if prefs:
        os.makedirs(os.path.join(home, "Talvorn"), exist_ok=True)
        with open(os.path.join(home, "Talvorn", "preferences.json"), "w", encoding="utf-8") as f:
            json.dump(prefs, f)
    return env, home


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)


def point(x, y):
    xdotool("mousemove", str(int(x)), str(int(y)))
    time.sleep(0.4)


def press():
    # The window repaints on input only: the press is held over a few frames.
    xdotool("mousedown", "1")
    time.sleep(0.3)
    xdotool("mouseup", "1")
    time.sleep(0.6)


def key(*names, hold=0.2, settle=0.6):
    """Presses the keys together (a chord when several), held over a few frames."""
    for name in names:
        xdotool("keydown", name)
        time.sleep(0.1)
    time.sleep(hold)
    for name in reversed(names):
        xdotool("keyup", name)
    time.sleep(settle)


def saved_project(path, save=lambda: key("ctrl+s")):
    """Saves (Ctrl+S unless told otherwise) and reads the project file back once it changed (or
    after 10 s)."""
    before = os.stat(path).st_mtime_ns
    save()
    end = time.monotonic() + 10
    while os.stat(path).st_mtime_ns == before and time.monotonic() < end:
        time.sleep(0.1)
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def main_window(process=None, tries=100):
    """The id of the program's main window ("Talvorn" and its version) once it shows, or "" when
    it has not shown after `tries` tenths of a second or `process` ended first."""
    for _ in range(tries):
        found = xdotool("search", "--name", "^Talvorn [0-9]").stdout.split()
        if found:
            return found[0]
        if process is not None and process.poll() is not None:
            break
        time.sleep(0.1)
    return ""


def launch(project, extra=None, english=False, theme=None):
    """Starts the program on `project` in a fresh environment (see `environment`), its standard
    error kept in err.txt of its folder, and focuses its window. Returns the process and that file."""
    env, home = environment(extra or {}, english, theme)
    err = open(os.path.join(home, "err.txt"), "w+")
    p = subprocess.Popen([EXE, project], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=err,
                         text=True)
    window = main_window(p)
    check(bool(window), "the window is found")
    if window:
        xdotool("windowfocus", "--sync", window)
    return p, err


def stop(p, err):
    """Ends a program started by `launch`; returns what it wrote to its standard error."""
    p.terminate()
    try:
        p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
    err.seek(0)
    log = err.read()
    err.close()
    return log


def grab():
    """The main window's area of the X server's screen, read from the server (not through the
    program, which would draw a frame for it)."""
    return ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB").crop((0, 0, WIDTH, HEIGHT))


def changed(a, b, box=None):
    """Pixels that differ between two pictures (within `box`)."""
    if box:
        a, b = a.crop(box), b.crop(box)
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 8 else 0)
    return sum(1 for v in diff.getdata() if v)


def wait_for_picture(condition, timeout=4.0):
    """Polls `condition(grab())` until it holds or the time runs out; the last picture and the
    outcome."""
    end = time.monotonic() + timeout
    while True:
        picture = grab()
        if condition(picture):
            return picture, True
        if time.monotonic() > end:
            return picture, False
        time.sleep(0.05)


def ask_to_close(window):
    """Sends the window WM_DELETE_WINDOW, as a window manager does for its close button."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def grid_project(path, nx=40, ny=40, nz=12, configurations=0, spacing=500.0, loaded=True,
                 indent=None):
    """The benchmarks' grid frame as a project file: nx × ny × nz joints `spacing` mm apart, a
    round tube 42.4 × 2.5 of steel S355 between neighbours along the three axes (one element
    each); when `loaded`, one checked case with the bottom layer fixed and a lateral force on
    every top node; and as many configurations, each leaving out the beams along x of one row of
    the top layer. The path."""
    nodes, segments, ids = {}, {}, {}
    next_id = 3  # 1: the material, 2: the section
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                ids[i, j, k] = next_id
                nodes[str(next_id)] = {"pos": [spacing * i, spacing * j, spacing * k]}
                next_id += 1
    rows = [[] for _ in range(ny)]
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                for di, dj, dk in ((1, 0, 0), (0, 1, 0), (0, 0, 1)):
                    if i + di < nx and j + dj < ny and k + dk < nz:
                        if k == nz - 1 and di == 1:
                            rows[j].append(next_id)
                        segments[str(next_id)] = {
                            "a": ids[i, j, k], "b": ids[i + di, j + dj, k + dk], "section": 2,
                            "material": 1, "orientation": "Auto", "subdivisions": 1,
                            "source": None, "disabled": False, "rigid": False}
                        next_id += 1
    cases = {}
    if loaded:
        cases[str(next_id)] = {
            "name": "Latéral",
            "supports": [{"node": ids[i, j, 0], "dof": [0.0] * 6}
                         for j in range(ny) for i in range(nx)],
            "loads": [{"NodalForce": {"node": ids[i, j, nz - 1], "f": [100.0, 50.0, 0.0]}}
                      for j in range(ny) for i in range(nx)],
            "self_weight": False, "deactivated": [], "enabled": True}
    project = {
        "format_version": 2,
        "next_id": next_id + 1,
        "nodes": nodes,
        "segments": segments,
        "sections": {"2": {"name": "Tube Ø42.4×2.5", "shape": {"RoundTube": {"d": 42.4, "t": 2.5}},
                           "color": None, "material": None}},
        "materials": {"1": {"name": "Acier S355", "e": 210000.0, "nu": 0.3, "density": 7.85e-09,
                            "fy": 355.0}},
        "cases": cases,
        "sensors": [],
        "configurations": [{"name": f"sans la rangée {j}", "deactivated": rows[j]}
                           for j in range(configurations)],
        "settings": {"weld_tolerance": 0.5, "arc_sagitta": 1.0, "default_subdivisions": 1,
                     "mesh_size": None, "shear_deformation": True,
                     "gravity": [0.0, 0.0, -9810.0], "default_material": 1},
        "revision": 1,
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(project, f, indent=indent)
    return path
