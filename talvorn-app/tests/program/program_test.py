"""The program itself under Xvfb, driven by its automation variables.

Usage: program_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR

Each run gets a private LOCALAPPDATA folder and no splash. The screenshots are kept as PNG files in
OUTPUT_DIR for a person to look at.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from program_support import EXE, OUT, DATA, WIDTH, HEIGHT, failures, check, near, read_ppm

# The Paper theme (the default appearance): panel fill and bar fill.
PAPER_PANEL = (0xFD, 0xFC, 0xFA)
PAPER_BAR = (0xF7, 0xF5, 0xF0)
# The 3D view's background in the Paper theme.
PAPER_VIEW = (0xF6, 0xF7, 0xFA)
# The cold end of the result colour ramp, as bytes.
RAMP_COLD = (0.05 * 255, 0.2 * 255, 0.85 * 255)

# The Vulkan renderer runs on Mesa's software device (lavapipe), found by the loader through its
# manifest; a manifest that does not exist leaves the loader without any driver.
LAVAPIPE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
VULKAN = {"TALVORN_RENDERER": "vulk", "VK_ICD_FILENAMES": LAVAPIPE, "VK_DRIVER_FILES": LAVAPIPE}
NO_VULKAN_DRIVER = {"VK_ICD_FILENAMES": "/nonexistent/icd.json",
                    "VK_DRIVER_FILES": "/nonexistent/icd.json"}
# The 3D view of the screenshots: right of the side pane, left of the inspector, between the band
# and the status bar.
VIEW_BOX = (330, 60, WIDTH - 330, HEIGHT - 40)


def run(name, args=(), extra=None, timeout=120, with_stdout=False):
    """Runs the program; returns (exit code, standard error, its LOCALAPPDATA folder). With
    `with_stdout`, standard output follows standard error in the text."""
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
    return p.returncode, p.stderr + (p.stdout if with_stdout else ""), home


def screenshot_checks(name, image, view=PAPER_VIEW, view_name="3D view", view_at=None):
    image.save(os.path.join(OUT, name + ".png"))
    check(image.size == (WIDTH, HEIGHT), f"{name}: picture of the whole window, {image.size}")
    probes = [
        ("menu bar", (WIDTH - 30, 4), PAPER_BAR),
        # Between the main tabs and the Solve group, which the band holds at its two ends.
        ("band", (WIDTH // 2, 30), PAPER_BAR),
        ("status bar", (WIDTH // 2, HEIGHT - 4), PAPER_BAR),
        ("side pane", (6, HEIGHT - 60), PAPER_PANEL),
        ("inspector", (WIDTH - 6, HEIGHT - 60), PAPER_PANEL),
        (view_name, view_at or (342, HEIGHT // 2), view),
    ]
    for what, at, colour in probes:
        got = image.getpixel(at)
        check(near(got, colour), f"{name}: {what} at {at} is {got}, theme colour {colour}")


def shade_of(pixel, colour):
    """The factor that turns `colour` into `pixel`, or None when they are not proportional."""
    factors = [p / c for p, c in zip(pixel, colour) if c > 40]
    if not factors or max(factors) - min(factors) > 0.04:
        return None
    return sum(factors) / len(factors)


def scene_pixels(image, wanted):
    """Pixels of the 3D view (between the side panels, below the band) for which wanted(pixel)."""
    found = []
    for y in range(60, HEIGHT - 40, 2):
        for x in range(330, WIDTH - 330, 2):
            p = image.getpixel((x, y))
            if wanted(p):
                found.append((x, y))
    return found


def scene_counts(err):
    """(renderer, paints, uploads, generation) from the scene renderer's closing log line."""
    m = re.search(r"rendu (\w+) : (\d+) peintures de la scène, (\d+) envois, génération (\d+)",
                  err)
    return (m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))) if m else None


def view_checks(project):
    """The solved portal frame drawn as shaded tubes and as thick wire lines, by each renderer."""
    renderers = [("opengl", {}), ("vulkan", VULKAN)]
    images = {}
    for renderer, env in renderers:
        for look, extra in (("tubes", {}), ("wire", {"TALVORN_WIREFRAME": "1"})):
            name = f"view-{renderer}-{look}"
            shot = os.path.join(OUT, name + ".ppm")
            code, err, _ = run(name, [project], {
                "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "2",
                "TALVORN_AUTOSOLVE": "", **env, **extra})
            check(code == 0 and os.path.exists(shot), f"{name}: screenshot written")
            if not os.path.exists(shot):
                continue
            image = read_ppm(shot)
            image.save(os.path.join(OUT, name + ".png"))
            images[(renderer, look)] = image
            check("Échec d'initialisation" not in err, f"{name}: the renderer started")
            check("Échec du démarrage" not in err, f"{name}: no start-up failure")
            # The screenshot hook repaints five times a second for two seconds: many frames of an
            # unchanged scene, which must reach the GPU once per scene built, not once per frame.
            counts = scene_counts(err)
            check(counts is not None and counts[0] == renderer,
                  f"{name}: the {renderer} renderer reports its counts ({counts})")
            if counts:
                _, paints, uploads, generation = counts
                check(1 <= uploads <= generation and paints >= uploads + 4,
                      f"{name}: {uploads} uploads for {generation} scenes over {paints} paints")
            cold = scene_pixels(image, lambda p: shade_of(p, RAMP_COLD) is not None
                                and p[2] > 60)
            check(len(cold) > 200, f"{name}: the low-stress members show the ramp's cold colour "
                                   f"({len(cold)} samples)")
            if look == "tubes":
                shades = sorted(shade_of(image.getpixel(p), RAMP_COLD) for p in cold)
                check(shades and shades[0] >= 0.43 and shades[-1] <= 1.02
                      and shades[-1] - shades[0] > 0.1,
                      f"{name}: the tubes are lit between 45 % and full colour "
                      f"({shades[0] if shades else None:.2f} to {shades[-1] if shades else 0:.2f})")
            else:
                exact = [p for p in cold if near(image.getpixel(p), RAMP_COLD)]
                check(len(exact) > 50, f"{name}: wire lines carry the unlit ramp colour "
                                       f"({len(exact)} samples)")
                # Thick lines: along a row, the cold pixels come in runs of at least two.
                runs = []
                for y in range(60, HEIGHT - 40, 7):
                    x, width = 330, 0
                    while x < WIDTH - 330:
                        if shade_of(image.getpixel((x, y)), RAMP_COLD) is not None and \
                                image.getpixel((x, y))[2] > 60:
                            width += 1
                        elif width:
                            runs.append(width)
                            width = 0
                        x += 1
                # (a ghost line of the undeformed frame may cross one and cut a run short)
                thick = [r for r in runs if r >= 2]
                check(runs and len(thick) >= 0.9 * len(runs),
                      f"{name}: wire lines are two pixels thick ({len(thick)} of {len(runs)} runs)")
            got = image.getpixel((342, HEIGHT // 2))
            check(near(got, PAPER_VIEW), f"{name}: 3D view background {got}")
    for look in ("tubes", "wire"):
        if ("opengl", look) in images and ("vulkan", look) in images:
            compare_renderers(look, images[("opengl", look)], images[("vulkan", look)])


def compare_renderers(look, gl, vk):
    """The two renderers' pictures of one view: the same framing and the same colours, but for the
    rasterisers' own choices along edges."""
    from PIL import ImageChops
    name = f"renderers-{look}"
    gl_view, vk_view = gl.crop(VIEW_BOX), vk.crop(VIEW_BOX)
    diff = ImageChops.difference(gl_view, vk_view)
    diff.save(os.path.join(OUT, name + "-difference.png"))
    # The whole window: panels, legend, chips and toolbar are the toolkit's and must not move.
    whole = ImageChops.difference(gl, vk).convert("L").point(lambda v: 255 if v > 40 else 0)
    outside = whole.copy()
    outside.paste(0, VIEW_BOX)
    check(outside.getbbox() is None,
          f"{name}: the panels around the 3D view are the same ({outside.getbbox()})")
    # Where the scene is: pixels that differ from the view's background.
    def scene_box(image):
        background = Image.new("RGB", image.size, PAPER_VIEW)
        mask = ImageChops.difference(image, background).convert("L").point(
            lambda v: 255 if v > 24 else 0)
        return mask.getbbox()
    gl_box, vk_box = scene_box(gl_view), scene_box(vk_view)
    check(gl_box is not None and vk_box is not None
          and all(abs(a - b) <= 3 for a, b in zip(gl_box, vk_box)),
          f"{name}: the scene has the same framing ({gl_box} and {vk_box})")
    grey = diff.convert("L")
    pixels = grey.size[0] * grey.size[1]
    far = sum(n for v, n in enumerate(grey.histogram()) if v > 24)
    check(far < 0.01 * pixels,
          f"{name}: colours agree within 24 levels but for {far} of {pixels} pixels")
    # A few pixels of the scene where both renderers lit the same colour of the ramp.
    cold = [p for p in scene_pixels(gl, lambda p: shade_of(p, RAMP_COLD) is not None
                                    and p[2] > 60)]
    same = [p for p in cold if all(abs(a - b) <= 6 for a, b in zip(gl.getpixel(p), vk.getpixel(p)))]
    check(cold and len(same) >= 0.9 * len(cold),
          f"{name}: {len(same)} of {len(cold)} cold-coloured scene pixels match within 6 levels")


VALIDATION_LAYER = "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json"


def vulkan_validation_checks(project):
    """The Vulkan window, the interface's renderer and the scene renderer under Khronos's validation
    layer: not one error."""
    name = "vulkan-validation"
    check(os.path.exists(VALIDATION_LAYER),
          f"{name}: the validation layer is installed (package vulkan-validationlayers)")
    if not os.path.exists(VALIDATION_LAYER):
        return
    shot = os.path.join(OUT, name + ".ppm")
    code, err, _ = run(name, [project], {
        "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "2", "TALVORN_AUTOSOLVE": "",
        "TALVORN_WIREFRAME": "1", "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation", **VULKAN},
        with_stdout=True)  # where the layer writes
    check(code == 0 and os.path.exists(shot), f"{name}: exit code {code}, screenshot written")
    errors = set(re.findall(r"Validation Error: \[ (\S+) \]", err))
    check(not errors, f"{name}: no validation error ({sorted(errors)})")
    counts = scene_counts(err)
    check(counts is not None and counts[2] >= 1, f"{name}: the scene was drawn ({counts})")


def resize_checks(project):
    """The window made smaller while it runs: each renderer draws on at the new size."""
    import time
    for renderer, extra in (("opengl", {}), ("vulkan", VULKAN)):
        name = f"resize-{renderer}"
        home = tempfile.mkdtemp(prefix="talvorn-program-" + name + "-")
        shot = os.path.join(OUT, name + ".ppm")
        env = {k: v for k, v in os.environ.items() if not k.startswith("TALVORN_")}
        env.update({"LOCALAPPDATA": home, "TALVORN_NO_SPLASH": "1", "SPDLOG_LEVEL": "info",
                    "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "5",
                    "TALVORN_AUTOSOLVE": "", **extra})
        p = subprocess.Popen([EXE, project], env=env, cwd=home, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        window = ""
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--name", "^Talvorn 0.55.1$"],
                                   capture_output=True, text=True, timeout=20).stdout.split()
            if found:
                window = found[0]
                break
            time.sleep(0.1)
        check(bool(window), f"{name}: the window is found")
        if window:
            time.sleep(1.5)
            subprocess.run(["xdotool", "windowsize", window, "1100", "700"], timeout=20)
        try:
            _, err = p.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            _, err = p.communicate()
        check(p.returncode == 0 and os.path.exists(shot), f"{name}: exit code {p.returncode}")
        if not os.path.exists(shot):
            continue
        image = read_ppm(shot)
        image.save(os.path.join(OUT, name + ".png"))
        check(image.size == (1100, 700), f"{name}: the picture has the new size {image.size}")
        cold = scene_pixels_in(image, lambda p: shade_of(p, RAMP_COLD) is not None and p[2] > 60)
        check(len(cold) > 200, f"{name}: the scene is drawn at the new size ({len(cold)} samples)")


def scene_pixels_in(image, wanted):
    """Pixels between the side panels of a window of any size for which wanted(pixel)."""
    w, h = image.size
    return [(x, y) for y in range(60, h - 40, 2) for x in range(330, w - 330, 2)
            if wanted(image.getpixel((x, y)))]


def vulkan_failure_checks(project):
    """The Vulkan renderer's failures: the program stays up without the scene, or reports that it
    cannot start, but never crashes."""
    # Pipelines that cannot be made: logged, the window and the rest of the view work.
    name = "vulkan-broken-shader"
    shot = os.path.join(OUT, name + ".ppm")
    code, err, _ = run(name, [project], {
        "TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "2", "TALVORN_AUTOSOLVE": "",
        "TALVORN_TEST_BROKEN_SHADER": "1", **VULKAN})
    check(code == 0 and os.path.exists(shot), f"{name}: exit code {code}, screenshot written")
    check("Échec d'initialisation du renderer Vulkan : module de shader talvorn-viewport (vs_main)"
          in err, f"{name}: the failure is logged")
    if os.path.exists(shot):
        image = read_ppm(shot)
        screenshot_checks(name, image)
        cold = scene_pixels(image, lambda p: shade_of(p, RAMP_COLD) is not None and p[2] > 60)
        check(len(cold) < 20, f"{name}: no scene is drawn ({len(cold)} ramp-coloured pixels)")

    # No Vulkan driver at all, the renderer asked for: the plain start-up failure, exit code 1.
    name = "vulkan-no-driver"
    code, err, home = run(name, [project], {"TALVORN_RENDERER": "vulk", **NO_VULKAN_DRIVER})
    check(code == 1, f"{name}: exit code {code}")
    check("Échec du démarrage (vulkan) : Vulkan" in err, f"{name}: the failure is logged")
    log = os.path.join(home, "Talvorn", "demarrage_erreur.log")
    text = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
    check(text.startswith("Talvorn n'a pas pu démarrer.") and "aucun pilote Vulkan" in text,
          f"{name}: demarrage_erreur.log holds the plain message with the reason ({text!r})")
    check(err.count("Talvorn — échec du démarrage") == 1, f"{name}: one message box")

    # The default renderer does not need Vulkan.
    name = "opengl-no-vulkan-driver"
    shot = os.path.join(OUT, name + ".ppm")
    code, err, _ = run(name, [project], {"TALVORN_SCREENSHOT": shot, **NO_VULKAN_DRIVER})
    check(code == 0 and os.path.exists(shot), f"{name}: exit code {code}, screenshot written")

    # No OpenGL 3.3 but a Vulkan device: the relaunched program draws with Vulkan and succeeds.
    name = "no-opengl-vulkan-fallback"
    shot = os.path.join(OUT, name + ".ppm")
    code, err, _ = run(name, [project], {
        "MESA_GL_VERSION_OVERRIDE": "3.0", "TALVORN_SCREENSHOT": shot,
        "TALVORN_SCREENSHOT_DELAY_S": "2", "TALVORN_AUTOSOLVE": "",
        "VK_ICD_FILENAMES": LAVAPIPE, "VK_DRIVER_FILES": LAVAPIPE})
    check(code == 0 and os.path.exists(shot), f"{name}: exit code {code}, screenshot written")
    check("Échec du démarrage (opengl)" in err and "Échec du démarrage (vulkan)" not in err,
          f"{name}: OpenGL failed, the relaunch with Vulkan ran")
    counts = scene_counts(err)
    check(counts is not None and counts[0] == "vulkan" and counts[2] >= 1,
          f"{name}: the Vulkan renderer drew the scene ({counts})")
    if os.path.exists(shot):
        read_ppm(shot).save(os.path.join(OUT, name + ".png"))


def capture_checks(project):
    """The scripted captures of a solved project: the files appear and read back."""
    import base64
    import io
    import re
    import time
    tools = tempfile.mkdtemp(prefix="talvorn-tools-")
    opened = os.path.join(tools, "opened.txt")
    # A scripted capture never starts another program: an xdg-open that records its calls
    # shows whether one was asked for.
    with open(os.path.join(tools, "xdg-open"), "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\necho "$1" >> "{opened}"\n')
    os.chmod(os.path.join(tools, "xdg-open"), 0o755)
    for kind, file in (("gif", "animation.gif"), ("avi", "animation.avi"),
                       ("report", "rapport.html")):
        folder = os.path.join(OUT, "capture-" + kind)
        shutil.rmtree(folder, ignore_errors=True)
        home = tempfile.mkdtemp(prefix="talvorn-program-capture-")
        env = {k: v for k, v in os.environ.items() if not k.startswith("TALVORN_")}
        env.update({"LOCALAPPDATA": home, "TALVORN_NO_SPLASH": "1", "TALVORN_AUTOSOLVE": "",
                    "TALVORN_CAPTURE": kind, "TALVORN_EXPORT": folder,
                    "PATH": tools + os.pathsep + env.get("PATH", "")})
        p = subprocess.Popen([EXE, project], env=env, cwd=home, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        path = os.path.join(folder, file)
        end, last = time.time() + 90, -1
        while time.time() < end:
            size = os.path.getsize(path) if os.path.exists(path) else -1
            if size > 0 and size == last:
                break
            last = size
            time.sleep(1.0)
        p.terminate()
        p.wait(timeout=30)
        check(os.path.exists(path), f"capture {kind}: {file} written")
        if not os.path.exists(path):
            continue
        data = open(path, "rb").read()
        if kind == "gif":
            image = Image.open(io.BytesIO(data))
            check(data.startswith(b"GIF89a") and getattr(image, "n_frames", 1) == 12,
                  f"capture gif: a GIF of 12 frames ({getattr(image, 'n_frames', 1)})")
        elif kind == "avi":
            check(data[:4] == b"RIFF" and data[8:12] == b"AVI " and data.count(b"00dc") >= 12,
                  "capture avi: an AVI file with its JPEG frames")
        else:
            views = re.findall(rb"data:image/png;base64,([A-Za-z0-9+/=]+)", data)
            check(len(views) == 3, f"capture report: three embedded views ({len(views)})")
            for i, view in enumerate(views):
                image = Image.open(io.BytesIO(base64.b64decode(view))).convert("RGB")
                image.save(os.path.join(OUT, f"capture-report-{i}.png"))
                colours = image.getcolors(1 << 20) or []
                lit = [c for n, c in colours if max(c) - min(c) > 60]
                check(len(colours) > 20 and len(lit) > 5,
                      f"capture report: view {i} shows the coloured frame "
                      f"({len(colours)} colours)")
    check(not os.path.exists(opened), "capture: no written file is opened in another program")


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

    view_checks(project)
    vulkan_validation_checks(project)
    resize_checks(project)
    vulkan_failure_checks(project)
    capture_checks(project)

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
        # The trade-off window opens as large as its two charts side by side: a probe right of
        # the second sensor's name, above its chart, lands on the window.
        image = read_ppm(shot)
        screenshot_checks("tradeoff", image, PAPER_PANEL, "trade-off window", (700, 200))
        # Its bottom edge is above the middle of the view: the window is no taller than its
        # content (one case, two charts), not the default 760 points.
        check(near(image.getpixel((342, HEIGHT // 2)), PAPER_VIEW),
              f"tradeoff: the view shows below the window at (342, {HEIGHT // 2})")
    else:
        check(False, "tradeoff: screenshot written")
    page = os.path.join(export, "etude.html")
    check(os.path.exists(page) and "sans traverse" in open(page, encoding="utf-8").read(),
          "tradeoff: etude.html written with the configurations")

    # 2c. Screenshots kept for a person to look at: the Model, Library, Cases and Study tabs of the
    # side pane, the results view, the colour-scale editor and the inspector of a solved project.
    study_project = os.path.join(DATA, "study_frame.talvorn")
    for name, extra, path in (
            ("model-tab", {}, project),
            ("library-tab", {"TALVORN_TEST_MAIN_TAB": "1"}, project),
            ("cases-tab", {"TALVORN_TEST_MAIN_TAB": "2"}, project),
            ("study-tab", {"TALVORN_TEST_MAIN_TAB": "3"}, study_project),
            ("results-view", {"TALVORN_AUTOSOLVE": ""}, project),
            ("scale-editor", {"TALVORN_AUTOSOLVE": "", "TALVORN_EDIT_SCALE": "1"}, project),
            ("inspector", {"TALVORN_AUTOSOLVE": "", "TALVORN_SELECT_SEG": "8"}, project)):
        shot = os.path.join(OUT, name + ".ppm")
        code, _, _ = run(name, [path], {"TALVORN_SCREENSHOT": shot,
                                        "TALVORN_SCREENSHOT_DELAY_S": "2", **extra})
        check(code == 0, f"{name}: exit code {code}")
        if os.path.exists(shot):
            image = read_ppm(shot)
            image.save(os.path.join(OUT, name + ".png"))
            check(image.size == (WIDTH, HEIGHT), f"{name}: picture of the whole window")
        else:
            check(False, f"{name}: screenshot written")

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
        dimmed = tuple(round(v * 155 / 255) for v in PAPER_VIEW)
        # Above the dialog, which reaches higher than this point on a 950-pixel window.
        got = image.getpixel((WIDTH // 2, 100))
        check(near(got, dimmed), f"splash: the central area is dimmed, {got}, expected {dimmed}")

    # 5. No OpenGL 3.3: the relaunch, the log file, the message box that closes itself, exit 1.
    # (and no Vulkan driver, so that the relaunched program fails too)
    code, err, home = run("no-opengl", ["--argument"], {"MESA_GL_VERSION_OVERRIDE": "3.0",
                                                       **NO_VULKAN_DRIVER})
    check(code == 1, f"no OpenGL 3.3: exit code {code}")
    check("Échec du démarrage (opengl)" in err, "no OpenGL 3.3: the OpenGL failure is logged")
    check("Échec du démarrage (vulkan)" in err, "no OpenGL 3.3: the relaunched program ran")
    log = os.path.join(home, "Talvorn", "demarrage_erreur.log")
    text = open(log, encoding="utf-8").read() if os.path.exists(log) else ""
    title = "Talvorn n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu Vulkan."
    check(text.startswith(title)
          and "Première erreur (OpenGL) : la fenêtre OpenGL 3.3 n'a pas pu être créée" in text
          and "\n\nDeuxième erreur (Vulkan) : " in text and "aucun pilote Vulkan" in text
          and text.endswith("installés.\n"),
          f"no OpenGL 3.3: demarrage_erreur.log holds both failures, each under its renderer "
          f"({text!r})")
    check(err.count("Talvorn — échec du démarrage") == 1,
          "no OpenGL 3.3: one message box, the first process's")

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


sys.exit(main())
