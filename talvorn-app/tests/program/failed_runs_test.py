"""Work that did not happen is said, in the program itself under Xvfb: a solve that leaves a
checked case unsolved names it with the solver's reason in the status line, the side pane and
the calculation report; an unattended run whose project cannot be read (no JSON, no such file)
exits with its own code and writes nothing of the empty model it fell back to.

Usage: failed_runs_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

The screenshots are kept in OUTPUT_DIR as PNG files for a person to look at.
"""
import json
import os
import shutil
import subprocess
import sys

from program_support import EXE, OUT, PROJECT, failures, check, read_ppm, environment

# Exit code of an unattended run whose project could not be read (k_project_unreadable).
PROJECT_UNREADABLE = 4
# The side pane, below the band; the status bar.
PANE = (0, 60, 310, 400)
STATUS = (0, 930, 1500, 950)
UNSOLVED_STATUS = ("Calcul terminé : 1 cas résolus — Cas « Appuis retirés » non résolu : "
                   "aucun appui.")


def removed_supports_project():
    """The portal frame with a second case, the first's loads without any support."""
    with open(PROJECT, encoding="utf-8") as f:
        project = json.load(f)
    case = dict(project["cases"]["10"], name="Appuis retirés", supports=[])
    new_id = project["next_id"]
    project["cases"][str(new_id)] = case
    project["next_id"] = new_id + 1
    path = os.path.join(OUT, "removed_supports.talvorn")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(project, f, ensure_ascii=False)
    return path


def run(name, args, extra):
    """An unattended run; returns its exit code, its log and its screenshot (None without)."""
    shot = os.path.join(OUT, name + ".ppm")
    if os.path.exists(shot):
        os.remove(shot)
    env, home = environment({"TALVORN_SCREENSHOT": shot, **extra})
    try:
        p = subprocess.run([EXE, *args], env=env, cwd=home, capture_output=True, text=True,
                           timeout=120)
    except subprocess.TimeoutExpired:
        check(False, f"{name}: the run ends within 120 s")
        return None, "", None
    image = None
    if os.path.exists(shot):
        image = read_ppm(shot)
        image.save(os.path.join(OUT, name + ".png"))
        os.remove(shot)
    return p.returncode, p.stderr, image


def dark_red(image, box):
    """Pixels of the danger colour's family in `box`."""
    return sum(1 for r, g, b in image.crop(box).getdata() if r > 150 and g < 110 and b < 110)


def unsolved_case():
    project = removed_supports_project()
    code, log, image = run("unsolved-case", [project], {"TALVORN_AUTOSOLVE": "",
                                                         "TALVORN_SCREENSHOT_DELAY_S": "3"})
    check(code == 0, f"unsolved case: the screenshot run ends with code 0 ({code})")
    check(f"status line: {UNSOLVED_STATUS}" in log,
          "unsolved case: the status line names it with the solver's reason")
    if image is not None:
        # The entry's "non résolu" tag is drawn in the danger colour under the solved card.
        check(dark_red(image, PANE) > 20,
              f"unsolved case: its entry shows in the side pane ({dark_red(image, PANE)} pixels)")
    else:
        check(False, "unsolved case: the screenshot is written")

    export = os.path.join(OUT, "unsolved-report")
    shutil.rmtree(export, ignore_errors=True)
    code, log, _ = run("unsolved-report", [project], {
        "TALVORN_AUTOSOLVE": "", "TALVORN_CAPTURE": "report", "TALVORN_EXPORT": export,
        "TALVORN_SCREENSHOT_DELAY_S": "1"})
    check(code == 0, f"unsolved report: the run ends with code 0 ({code})")
    report = os.path.join(export, "rapport.html")
    text = open(report, encoding="utf-8").read() if os.path.exists(report) else ""
    check("<b>1</b> cas de charge calculés" in text, "unsolved report: one case solved")
    line = ('<tr><td>Appuis retirés</td><td colspan="5" class="bad" style="text-align: left; '
            'font-family: var(--font-sans); white-space: normal">Non résolu : aucun appui</td></tr>')
    check(line in text, "unsolved report: the summary has the unsolved case's line")
    if failures:
        print(log[-3000:])


def unreadable_projects():
    folder = os.path.join(OUT, "unreadable")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    not_json = os.path.join(folder, "abime.talvorn")
    with open(not_json, "w", encoding="utf-8") as f:
        f.write("ceci n'est pas du JSON\n")
    missing = os.path.join(folder, "absent.talvorn")
    for label, project in (("not-json", not_json), ("missing", missing)):
        export = os.path.join(folder, "export-" + label)
        code, log, image = run("unreadable-" + label, [project], {
            "TALVORN_EXPORT": export, "TALVORN_AUTOSOLVE": "", "TALVORN_SCREENSHOT_DELAY_S": "1"})
        check(code == PROJECT_UNREADABLE,
              f"unreadable project, {label}: exit code {PROJECT_UNREADABLE} ({code})")
        check(not os.path.exists(export),
              f"unreadable project, {label}: no export written, no folder made")
        check(f"projet non lu : {project}" in log,
              f"unreadable project, {label}: the log names the project")
        check("tâche de fond lancée" not in log and "status line: Prêt." in log,
              f"unreadable project, {label}: nothing is solved, the status line untouched")
        check(image is not None, f"unreadable project, {label}: the screenshot shows the window")
        if failures:
            print(log[-3000:])


def main():
    os.makedirs(OUT, exist_ok=True)
    unsolved_case()
    unreadable_projects()
    if failures:
        print(f"{len(failures)} failure(s)")
        sys.exit(1)


main()
