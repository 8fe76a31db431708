"""The settings a release build must have: configuring refuses an update address that is not https
and keys that are not keys, and scripts/release_settings.sh refuses to lay out a Windows
installation from a build that could never update, unless DEMO=1 asks for a demonstration."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "scripts" / "release_settings.sh"
SCRATCH = os.environ.get("KLV_TEST_SCRATCH")
KEY = "rnSDwpxjMnWpOOxUeDmyfDWR684dnr2cYQciek0Tedg="


class Configure(unittest.TestCase):
    def configure(self, *settings):
        with tempfile.TemporaryDirectory(dir=SCRATCH) as build:
            return subprocess.run(["cmake", "-S", str(SOURCE), "-B", build, *settings],
                                  capture_output=True, text=True, timeout=300)

    def test_refuses_settings_that_no_launcher_could_update_with(self):
        cases = [
            ("-DLAUNCHER_VERSION_LIST_URL=http://downloads.example/latest.json",
             'LAUNCHER_VERSION_LIST_URL must be an https:// address, not "http://downloads.example/latest.json"'),
            ("-DLAUNCHER_VERSION_LIST_URL=HTTPS://downloads.example/latest.json", "must be an https:// address"),
            (f"-DLAUNCHER_UPDATE_PUBLIC_KEY={KEY},{KEY[:-2]}=",
             f'LAUNCHER_UPDATE_PUBLIC_KEY: "{KEY[:-2]}=" is not the standard Base64'),
            (f"-DLAUNCHER_UPDATE_PUBLIC_KEY={KEY[:-2]}h=", "is not the standard Base64"),
            (f"-DLAUNCHER_UPDATE_PUBLIC_KEY={KEY},,{KEY}", 'LAUNCHER_UPDATE_PUBLIC_KEY: "" is not'),
        ]
        for setting, error in cases:
            with self.subTest(setting):
                run = self.configure(setting)
                self.assertNotEqual(run.returncode, 0)
                # CMake wraps its messages: compared with the line breaks as blanks.
                self.assertIn(" ".join(error.split()), " ".join(run.stderr.split()))


class ReleaseSettings(unittest.TestCase):
    def check(self, key, url, demo=None):
        with tempfile.TemporaryDirectory(dir=SCRATCH) as folder:
            cache = Path(folder) / "CMakeCache.txt"
            cache.write_text(f"LAUNCHER_UPDATE_PUBLIC_KEY:STRING={key}\nLAUNCHER_VERSION_LIST_URL:STRING={url}\n")
            env = {k: v for k, v in os.environ.items() if k != "DEMO"}
            if demo is not None:
                env["DEMO"] = demo
            return subprocess.run([str(SCRIPT), str(cache)], capture_output=True, text=True, env=env)

    def test_a_build_without_update_settings_is_refused_unless_it_is_a_demo(self):
        url = "https://downloads.example/download/windows/latest.json"
        cases = [
            (KEY, url, None, 0, ""),
            ("", url, None, 1, "the Windows build has no LAUNCHER_UPDATE_PUBLIC_KEY, so"),
            (KEY, "", None, 1, "the Windows build has no LAUNCHER_VERSION_LIST_URL, so"),
            ("", "", None, 1, "no LAUNCHER_UPDATE_PUBLIC_KEY LAUNCHER_VERSION_LIST_URL"),
            ("", "", "0", 1, "give DEMO=1 for a demonstration build"),
            ("", "", "1", 0, "a demo build without LAUNCHER_UPDATE_PUBLIC_KEY LAUNCHER_VERSION_LIST_URL"),
        ]
        for key, address, demo, code, text in cases:
            with self.subTest(key=key, url=address, demo=demo):
                run = self.check(key, address, demo)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertIn(text, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
