"""Files that are no regular file, given where the program reads one, with the program itself
under Xvfb.

Usage: special_files_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

A named pipe with no writer given as the project on the command line, as TALVORN_IMPORT or as
the preferences file, and /dev/zero as the project or as the preferences: a screenshot run
starts, shows the refusal in the Error window (the middle of its screenshot differs from a plain
run's there) and ends with its usual code, 0, or 4 when it was the project that could not be
read; the log names the refused path. A pipe would have
held the start-up for ever and /dev/zero would have been read until memory ran out, so a run that
ends at all shows that nothing waited. With a named pipe as the project and no screenshot, the
first SIGTERM ends the run with code 0, sent during the start-up (once the program holds the
signal back for its own thread) and once the window shows. Screenshots are kept in OUTPUT_DIR as
PNG files for a person to look at.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from program_support import (EXE, OUT, WIDTH, HEIGHT, failures, check, environment, near,
    read_ppm, main_window)

# A run that waits on nothing ends long before this.
RUN_LIMIT_S = 120
CENTRE = (WIDTH // 2 - 150, HEIGHT // 2 - 40, WIDTH // 2 + 150, HEIGHT // 2 + 40)


def named_pipe(name):
    path = os.path.join(tempfile.mkdtemp(prefix="talvorn-special-"), name)
    os.mkfifo(path)
    return path


def prefs_as(home, make):
    """Puts `make(path)` where the run's preferences file is looked for."""
    folder = os.path.join(home, "Talvorn")
    os.makedirs(folder, exist_ok=True)
    make(os.path.join(folder, "preferences.json"))
    return os.path.join(folder, "preferences.json")


def screenshot_run(label, args, extra=None, prefs=None):
    """A screenshot run; returns its exit code (None when it had to be killed), its picture (None
    when there is none) and its log. `prefs` makes the preferences file of the run."""
    shot = os.path.join(OUT, f"special-{label}.ppm")
    if os.path.exists(shot):
        os.remove(shot)
    env, home = environment({"TALVORN_SCREENSHOT": shot, "TALVORN_SCREENSHOT_DELAY_S": "1",
                             **(extra or {})})
    refused = prefs_as(home, prefs) if prefs else None
    with open(os.path.join(home, "err.txt"), "w+") as err:
        p = subprocess.Popen([EXE, *args], env=env, cwd=home, stdout=subprocess.DEVNULL,
                             stderr=err)
        try:
            code = p.wait(timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            code = None
        err.seek(0)
        log = err.read()
    picture = None
    if os.path.exists(shot):
        picture = read_ppm(shot)
        picture.save(shot[:-4] + ".png")
        os.remove(shot)
    return code, picture, log, refused


def differs_in_the_middle(picture, plain):
    a, b = picture.crop(CENTRE), plain.crop(CENTRE)
    differing = sum(1 for x, y in zip(a.getdata(), b.getdata()) if not near(x, y, 8))
    return differing > a.width * a.height // 10, differing


def refusals():
    code, plain, _, _ = screenshot_run("plain", [])
    check(code == 0 and plain is not None, f"plain: the screenshot run ends with code 0 ({code})")
    if plain is None:
        return
    zero_link = lambda path: os.symlink("/dev/zero", path)
    # An unattended run whose project cannot be read has failed: it says so in its exit code.
    project_unreadable = 4
    cases = [
        # label, command line, variables, preferences, the run's exit code
        ("project-pipe", [named_pipe("tube.talvorn")], None, None, project_unreadable),
        ("project-dev-zero", ["/dev/zero"], None, None, project_unreadable),
        ("import-pipe", [], {"TALVORN_IMPORT": named_pipe("tube.stp")}, None, 0),
        ("prefs-pipe", [], None, os.mkfifo, 0),
        ("prefs-dev-zero", [], None, zero_link, 0),
    ]
    for label, args, extra, prefs, expected in cases:
        code, picture, log, prefs_path = screenshot_run(label, args, extra, prefs)
        check(code == expected, f"{label}: the screenshot run ends with code {expected} ({code})")
        if picture is None:
            check(False, f"{label}: the screenshot is written")
            continue
        shown, differing = differs_in_the_middle(picture, plain)
        check(shown, f"{label}: the Error window is in the screenshot ({differing} pixels differ)")
        named = prefs_path or (args[0] if args else None)
        if named:
            lines = [line for line in log.splitlines()
                     if "n'est pas un fichier ordinaire" in line and named in line]
            check(bool(lines), f"{label}: the log names the refused path {named}")


def wait_signal_held(p, limit=30):
    """Waits until the process holds SIGTERM back (its own thread takes it from then on)."""
    end = time.monotonic() + limit
    bit = 1 << (signal.SIGTERM - 1)
    while time.monotonic() < end and p.poll() is None:
        try:
            with open(f"/proc/{p.pid}/status") as f:
                for line in f:
                    if line.startswith("SigBlk:") and int(line.split()[1], 16) & bit:
                        return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


def sigterm_with_a_pipe():
    for moment in ("start-up", "window"):
        env, home = environment({})
        with open(os.path.join(home, "err.txt"), "w+") as err:
            p = subprocess.Popen([EXE, named_pipe("tube.talvorn")], env=env, cwd=home,
                                 stdout=subprocess.DEVNULL, stderr=err)
            ready = wait_signal_held(p) if moment == "start-up" else bool(main_window(p, 300))
            check(ready, f"SIGTERM at {moment}: the program got there")
            p.send_signal(signal.SIGTERM)
            try:
                code = p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                code = None
            check(code == 0, f"SIGTERM at {moment}: the first one ends the run with code 0 ({code})")
            if code != 0:
                err.seek(0)
                print(err.read()[-3000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    refusals()
    sigterm_with_a_pipe()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
