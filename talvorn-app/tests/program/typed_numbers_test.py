"""Numbers typed with real keys into the X field of "Ajouter un nœud": with the French interface
"1234,5" makes a joint at x = 1234.5 (never 12345); in English the same text is refused and the
field keeps its value, as it does for "1e999" in French. Checked in the saved project.

Usage: typed_numbers_test.py TALVORN_EXE OUTPUT_DIR DATA_DIR   (DISPLAY names the X server)

Screenshots of the status line after each text are kept in OUTPUT_DIR for a person to look at.
"""
import os
import shutil
import sys
import tempfile
import time

from program_support import (OUT, PROJECT, failures, check, xdotool, grab, launch, stop, point,
    key, saved_project)

# The X field and the Add button of "Ajouter un nœud" in the Model tab, and a resting place for
# the pointer over the inspector, as the French screenshot of the portal frame shows them; the
# English labels are no wider there.
X_FIELD = (52, 339)
ADD = (271, 339)
ASIDE = (1400, 900)


def project_copy():
    folder = tempfile.mkdtemp(prefix="talvorn-typed-")
    path = os.path.join(folder, "cadre.talvorn")
    shutil.copy(PROJECT, path)
    return path


def type_x(text):
    """Ctrl+clicks the X field, which selects its text, types `text` and confirms with Return."""
    point(*X_FIELD)
    xdotool("keydown", "ctrl")
    xdotool("click", "1")
    xdotool("keyup", "ctrl")
    time.sleep(0.5)
    xdotool("type", "--delay", "60", text)
    time.sleep(0.3)
    key("Return")
    point(*ASIDE)


def xs(project):
    return sorted(n["pos"][0] for n in project["nodes"].values())


def run(english, texts, name):
    path = project_copy()
    p, err = launch(path, english=english)
    time.sleep(3)
    before = xs(saved_project(path))
    for text in texts:
        type_x(text)
        time.sleep(0.5)
        grab().crop((0, 0, 700, 950)).save(os.path.join(OUT, f"{name}-{text.replace(',', '_')}.png"))
    point(*ADD)
    xdotool("click", "1")
    time.sleep(0.8)
    point(*ASIDE)
    after = xs(saved_project(path))
    grab().save(os.path.join(OUT, f"{name}-added.png"))
    log = stop(p, err)
    return before, after, log


def main():
    os.makedirs(OUT, exist_ok=True)
    # French: "1e999" is refused, then "1234,5" is taken as 1234.5.
    before, after, log = run(False, ["1e999", "1234,5"], "typed-fr")
    new = [x for x in after if x not in before] if len(after) == len(before) + 1 else []
    check(len(after) == len(before) + 1, f"French: Ajouter adds one joint ({len(before)} → {len(after)})")
    check(new == [1234.5], f"French: \"1234,5\" after a refused \"1e999\" makes a joint at x = 1234.5 ({new})")
    check(12345.0 not in after, "French: no joint at x = 12345")
    if failures:
        print(log[-3000:])

    # English: "1234,5" is refused; the field keeps 0, on which a joint already stands.
    count = len(failures)
    before, after, log = run(True, ["1234,5"], "typed-en")
    check(1234.5 not in after and 12345.0 not in after,
          f"English: \"1234,5\" is refused, the field keeps its value ({sorted(set(after) - set(before))})")
    if len(failures) > count:
        print(log[-3000:])
    sys.exit(1 if failures else 0)


main()
