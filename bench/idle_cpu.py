#!/usr/bin/env python3
"""Processor time the program takes while nobody touches it.

Usage: idle_cpu.py TALVORN_EXE [PROJECT] [--results] [--seconds 20] [--settle 5] [--display :N]

Starts the program (with PROJECT when given) under a private Xvfb server of its own, waits
`--settle` seconds for the start-up frames, moves the pointer over the window and clicks an empty
spot of the side pane, waits 5 s more (frames are drawn slowly on a loaded machine), then reads
the process's user and system time from /proc over `--seconds` seconds of idleness and prints it
as a share of one core. A window that sleeps while
nothing changes stays near 0 %; one that redraws continuously takes a large share.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line, counted after the command name.
    ticks = int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("project", nargs="?")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--results", action="store_true",
                        help="solve the project at start (TALVORN_AUTOSOLVE): idle in the "
                             "results view")
    parser.add_argument("--display", help="an unused display number (default: the first free)")
    args = parser.parse_args()
    if shutil.which("Xvfb") is None:
        sys.exit("idle_cpu: Xvfb is not installed (package xvfb)")

    if args.display is None:
        free = [n for n in range(170, 241) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                and not os.path.exists(f"/tmp/.X{n}-lock")]
        if not free:
            sys.exit("idle_cpu: no free display number")
        args.display = f":{free[0]}"
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1600x1000x24", "-nolisten",
                             "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    home = tempfile.mkdtemp(prefix="talvorn-idle-")
    program = None
    try:
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{args.display.lstrip(':')}"):
                break
            time.sleep(0.05)
        env = {k: v for k, v in os.environ.items() if not k.startswith("TALVORN_")}
        env.update({"DISPLAY": args.display, "LIBGL_ALWAYS_SOFTWARE": "1", "LOCALAPPDATA": home,
                    "TALVORN_NO_SPLASH": "1", "GSETTINGS_BACKEND": "memory",
                    "NO_AT_BRIDGE": "1"})
        if args.results:
            env["TALVORN_AUTOSOLVE"] = ""
        command = [os.path.abspath(args.exe)]
        if args.project:
            command.append(os.path.abspath(args.project))
        program = subprocess.Popen(command, env=env, cwd=home, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(args.settle)
        if shutil.which("xdotool"):
            # Some input first: the window must go back to sleep after it, not only after start.
            xdo = {"env": env, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            subprocess.run(["xdotool", "mousemove", "150", "700"], **xdo)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], **xdo)
            subprocess.run(["xdotool", "mousemove", "800", "400"], **xdo)
            time.sleep(5.0)
        if program.poll() is not None:
            sys.exit(f"idle_cpu: the program ended early (exit {program.returncode})")
        start_cpu, start = cpu_seconds(program.pid), time.monotonic()
        time.sleep(args.seconds)
        used, wall = cpu_seconds(program.pid) - start_cpu, time.monotonic() - start
        print(f"idle for {wall:.1f} s: {used:.2f} s of processor time, "
              f"{100.0 * used / wall:.2f} % of one core")
    finally:
        if program is not None and program.poll() is None:
            program.terminate()
            try:
                program.wait(timeout=20)
            except subprocess.TimeoutExpired:
                program.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
