"""The launcher's folders include one way, from the top down: app, tray, update, then agent and
zip side by side, core, platform, base. A lower folder never includes a higher one, and neither
agent nor zip includes the other."""
import re
import sys
import unittest
from pathlib import Path

LAUNCHER = Path(__file__).resolve().parents[2] / "launcher"

# What each folder may include besides itself.
ALLOWED = {
    "base": set(),
    "platform": {"base"},
    "core": {"platform", "base"},
    "agent": {"core", "platform", "base"},
    "zip": {"core", "platform", "base"},
    "update": {"agent", "zip", "core", "platform", "base"},
    "tray": {"update", "agent", "zip", "core", "platform", "base"},
    "app": {"tray", "update", "agent", "zip", "core", "platform", "base"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(\w+)/', re.M)
# The two systems' folders of platform/, of which a build compiles one: what lies outside them,
# platform/http's portable rules of HTTP among it, is compiled for both.
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+"platform/(win32|posix)/', re.M)


def wrongIncludes():
    wrong = []
    for folder, allowed in ALLOWED.items():
        for source in sorted((LAUNCHER / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp", ".in"):
                continue
            for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
                if included != folder and included not in allowed:
                    wrong.append(f"{source.relative_to(LAUNCHER)} includes {included}/")
    return wrong


def systemIncludesFromOutside():
    wrong = []
    for source in sorted(LAUNCHER.rglob("*")):
        if source.suffix not in (".h", ".cpp", ".in"):
            continue
        place = source.relative_to(LAUNCHER).parts
        for system in SYSTEM_INCLUDE.findall(source.read_text(encoding="utf-8")):
            if place[:2] != ("platform", system):
                wrong.append(f"{source.relative_to(LAUNCHER)} includes platform/{system}/")
    return wrong


class IncludeLayers(unittest.TestCase):
    def test_every_folder_includes_only_folders_below_it(self):
        self.assertEqual(wrongIncludes(), [])

    def test_only_a_systems_own_folder_includes_it(self):
        self.assertEqual(systemIncludesFromOutside(), [])

    def test_every_folder_of_the_launcher_has_its_place(self):
        folders = {p.name for p in LAUNCHER.iterdir() if p.is_dir()} - {"resources"}
        self.assertEqual(folders, set(ALLOWED))


if __name__ == "__main__":
    sys.exit(unittest.main())
