"""The screenshot written where no regular file is: standard output piped into another program,
and a named pipe.

Usage: screenshot_targets.py TALVORN_EXE OUTPUT_DIR DATA_DIR
"""
import os
import subprocess
import sys
import tempfile
import threading

from program_support import EXE, OUT, WIDTH, HEIGHT, PROJECT, failures, check, environment, read_ppm

HEADER = b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT)


def ppm_checks(name, path):
    """The file at `path` holds the whole window as a binary PPM; kept as PNG for a person."""
    data = open(path, "rb").read() if os.path.exists(path) else b""
    check(data.startswith(HEADER), f"{name}: a P6 picture of {WIDTH} x {HEIGHT}, {data[:16]!r}")
    check(len(data) == len(HEADER) + WIDTH * HEIGHT * 3, f"{name}: {len(data)} bytes")
    if len(data) == len(HEADER) + WIDTH * HEIGHT * 3:
        read_ppm(path).save(os.path.join(OUT, name + ".png"))


def piped_into_cat():
    """TALVORN_SCREENSHOT=/dev/stdout with standard output piped into cat, which writes a file."""
    name = "stdout-pipe"
    received = os.path.join(OUT, name + ".ppm")
    env, home = environment({"TALVORN_SCREENSHOT": "/dev/stdout",
                             "TALVORN_SCREENSHOT_DELAY_S": "0.5"})
    with open(received, "wb") as out, open(os.path.join(home, "err.txt"), "w") as err:
        program = subprocess.Popen([EXE, PROJECT], env=env, cwd=home, stdout=subprocess.PIPE,
                                   stderr=err)
        cat = subprocess.Popen(["cat"], stdin=program.stdout, stdout=out)
        program.stdout.close()  # cat holds the pipe's reading end alone
        try:
            code = program.wait(timeout=120)
            cat.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            cat.kill()
            code = None
    check(code == 0, f"{name}: exit code {code}")
    check(cat.returncode == 0, f"{name}: cat exit code {cat.returncode}")
    ppm_checks(name, received)


def named_pipe():
    """TALVORN_SCREENSHOT naming a FIFO that another thread reads to its end."""
    name = "named-pipe"
    fifo = os.path.join(tempfile.mkdtemp(prefix="talvorn-fifo-"), "capture.ppm")
    os.mkfifo(fifo)
    received = os.path.join(OUT, name + ".ppm")

    def read_all():
        with open(fifo, "rb") as source, open(received, "wb") as out:
            out.write(source.read())

    reader = threading.Thread(target=read_all)
    reader.start()
    env, home = environment({"TALVORN_SCREENSHOT": fifo, "TALVORN_SCREENSHOT_DELAY_S": "0.5"})
    with open(os.path.join(home, "err.txt"), "w") as err:
        try:
            code = subprocess.run([EXE, PROJECT], env=env, cwd=home, stdout=subprocess.DEVNULL,
                                  stderr=err, timeout=120).returncode
        except subprocess.TimeoutExpired:
            code = None
    # A program that never opened the pipe leaves the reader waiting for a writer: be that one.
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass
    reader.join(timeout=30)
    check(code == 0, f"{name}: exit code {code}")
    check(not reader.is_alive(), f"{name}: the reader saw the end of the picture")
    check(os.path.exists(fifo) and not os.path.isfile(fifo), f"{name}: the pipe is still a pipe")
    ppm_checks(name, received)


def main():
    os.makedirs(OUT, exist_ok=True)
    piped_into_cat()
    named_pipe()
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


sys.exit(main())
