"""The program itself under Xvfb, driven by its automation variables.

Usage: program_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR

Each run gets a private LOCALAPPDATA folder and no splash. The screenshots are kept as PNG files in
OUTPUT_DIR for a person to look at.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

EXE, OUT, DATA = sys.argv[1], sys.argv[2], sys.argv[3]
WIDTH, HEIGHT = 1500, 950
# The Paper theme (the default appearance): panel fill and bar fill.
PAPER_PANEL = (0xFD, 0xFC, 0xFA)
PAPER_BAR = (0xF7, 0xF5, 0xF0)

failures = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(name, args=(), extra=None, timeout=120):
    """Runs the program; returns (exit code, standard error, its LOCALAPPDATA folder)."""
    home = tempfile.mkdtemp(prefix="talvorn-program-" + name + "-")
    env = {k: v for k, v in os.environ.items() if not k.startswith("TALVORN_")}
    env.update({"LOCALAPPDATA": home, "TALVORN_NO_SPLASH": "1", "SPDLOG_LEVEL": "info",
                "TALVORN_MESSAGE_BOX_TIMEOUT_MS": "300"})
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    try:
        p = subprocess.run([EXE, *args], env=env, cwd=home, capture_output=True, text=True,
                           timeout=timeout)
    except subprocess.TimeoutExpired as e:
        check(False, f"{name}: ended within {timeout} s")
        err = e.stderr.decode(errors="replace") if isinstance(e.stderr, bytes) else ""
        return None, err, home
    return p.returncode, p.stderr, home


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, maxval, rest = data.split(b"\n", 3)
    w, h = (int(v) for v in size.split())
    assert magic == b"P6" and maxval == b"255", "not a binary PPM"
    assert len(rest) == w * h * 3, f"{len(rest)} colour bytes for {w} x {h}"
    return Image.frombytes("RGB", (w, h), rest)


def near(a, b):
    return all(abs(x - y) <= 2 for x, y in zip(a, b))


def screenshot_checks(name, image):
    image.save(os.path.join(OUT, name + ".png"))
    check(image.size == (WIDTH, HEIGHT), f"{name}: picture of the whole window, {image.size}")
    probes = [
        ("menu bar", (WIDTH - 30, 4), PAPER_BAR),
        ("band", (WIDTH - 30, 30), PAPER_BAR),
        ("status bar", (WIDTH // 2, HEIGHT - 4), PAPER_BAR),
        ("side pane", (6, HEIGHT - 60), PAPER_PANEL),
        ("inspector", (WIDTH - 6, HEIGHT - 60), PAPER_PANEL),
        ("central area", (WIDTH // 2, HEIGHT // 2), PAPER_PANEL),
    ]
    for what, at, colour in probes:
        got = image.getpixel(at)
        check(near(got, colour), f"{name}: {what} at {at} is {got}, theme colour {colour}")


def main():
    os.makedirs(OUT, exist_ok=True)

    # 1. A new project: the window with its shell panels, the screenshot and exit code 0.
    shot = os.path.join(OUT, "window.ppm")
    code, err, _ = run("window", extra={"TALVORN_SCREENSHOT": shot, "TALVORN_DEBUG_REPAINT": ""})
    check(code == 0, f"window: exit code {code}")
    if os.path.exists(shot):
        screenshot_checks("window", read_ppm(shot))
    else:
        check(False, "window: screenshot written")
    check("status line: Prêt." in err, "window: the ready text in the status line")
    check("ui passes: 1, causes: [" in err, "window: the repaint log's first line")

    # 2. A project on the command line, solved and exported by the automation variables.
    project = os.path.join(DATA, "portal_frame.talvorn")
    export = os.path.join(OUT, "export")
    shutil.rmtree(export, ignore_errors=True)
    shot = os.path.join(OUT, "project.ppm")
    code, err, _ = run("project", [project], {
        "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "3",
        "TALVORN_AUTOSOLVE": "", "TALVORN_EXPORT": os.path.join(export, "deeper")})
    check(code == 0, f"project: exit code {code}")
    if os.path.exists(shot):
        screenshot_checks("project", read_ppm(shot))
    else:
        check(False, "project: screenshot written")
    check("status line: Calcul terminé : 1 cas résolus." in err,
          "project: the solve started at start-up finished before the screenshot")
    step = os.path.join(export, "deeper", "modele.stp")
    bdf = os.path.join(export, "deeper", "modele.bdf")
    check(os.path.exists(step) and os.path.exists(bdf),
          "project: modele.stp and modele.bdf written")
    if os.path.exists(step):
        text = open(step, encoding="utf-8").read()
        check(text.startswith("ISO-10303-21;") and text.count("LINE(") == 3,
              "project: the STEP file holds the three segments")
        # An independent reader (OpenCASCADE through gmsh) finds the three curves.
        reader = subprocess.run(
            [sys.executable, "-c",
             "import gmsh, sys; gmsh.initialize(); gmsh.option.setNumber('General.Terminal', 0);"
             "gmsh.open(sys.argv[1]); print(len(gmsh.model.getEntities(1)))", step],
            capture_output=True, text=True, timeout=120)
        check(reader.stdout.strip() == "3",
              f"project: gmsh reads the STEP file's curves ({reader.stdout.strip() or reader.stderr})")
    if os.path.exists(bdf):
        cards = [line.split(",")[0] for line in open(bdf, encoding="utf-8")]
        # Four elements per segment (the default meshing rule): 13 grid points, 12 bars.
        check(cards.count("GRID") == 13 and cards.count("CBAR") == 12,
              f"project: the Nastran deck holds the mesh ({cards.count('GRID')} GRID, "
              f"{cards.count('CBAR')} CBAR)")

    # 2b. The portal frame with two sensors and two configurations: the study runs at start-up,
    # the trade-off window is drawn and the study page is written.
    export = os.path.join(OUT, "study-export")
    shutil.rmtree(export, ignore_errors=True)
    shot = os.path.join(OUT, "tradeoff.ppm")
    code, err, _ = run("tradeoff", [os.path.join(DATA, "study_frame.talvorn")], {
        "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "3", "TALVORN_STUDY": "1",
        "TALVORN_TRADEOFF": "1", "TALVORN_EXPORT": export})
    check(code == 0, f"tradeoff: exit code {code}")
    if os.path.exists(shot):
        screenshot_checks("tradeoff", read_ppm(shot))
    else:
        check(False, "tradeoff: screenshot written")
    page = os.path.join(export, "etude.html")
    check(os.path.exists(page) and "sans traverse" in open(page, encoding="utf-8").read(),
          "tradeoff: etude.html written with the configurations")

    # 3. A screenshot that cannot be written is not a success.
    code, err, _ = run("unwritable", extra={"TALVORN_SCREENSHOT": "/nonexistent-talvorn/shot.ppm"})
    check(code not in (0, None), f"unwritable screenshot: exit code {code}")
    check("capture d'écran non écrite" in err, "unwritable screenshot: the error is logged")

    # 4. The splash on a first start: the rest of the window dimmed with black at alpha 100/255.
    shot = os.path.join(OUT, "splash.ppm")
    code, _, _ = run("splash", extra={"TALVORN_SCREENSHOT": shot, "TALVORN_NO_SPLASH": None})
    check(code == 0, f"splash: exit code {code}")
    if os.path.exists(shot):
        image = read_ppm(shot)
        image.save(os.path.join(OUT, "splash.png"))
        dimmed = tuple(round(v * 155 / 255) for v in PAPER_PANEL)
        got = image.getpixel((WIDTH // 2, 200))
        check(near(got, dimmed), f"splash: the central area is dimmed, {got}, expected {dimmed}")

    # 5. No OpenGL 3.3: the relaunch, the log file, the message box that closes itself, exit 1.
    code, err, home = run("no-opengl", ["--argument"], {"MESA_GL_VERSION_OVERRIDE": "3.0"})
    check(code == 1, f"no OpenGL 3.3: exit code {code}")
    check("Échec du démarrage (opengl)" in err, "no OpenGL 3.3: the OpenGL failure is logged")
    check("Échec du démarrage (vulkan)" in err, "no OpenGL 3.3: the relaunched program ran")
    log = os.path.join(home, "Talvorn", "demarrage_erreur.log")
    text = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
    title = "Talvorn n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu vulk."
    check(text.startswith(title)
          and "Première erreur (OpenGL) :" in text and text.endswith("installés.\n"),
          "no OpenGL 3.3: demarrage_erreur.log holds the combined message")
    check(err.count("Talvorn — échec du démarrage") == 2,
          "no OpenGL 3.3: two message boxes, the child's then the parent's")

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


sys.exit(main())
