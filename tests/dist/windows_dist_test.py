"""scripts/windows_dist.sh: the inputs it checks and the installation folder it lays out."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "windows_dist.sh"
SCRATCH = os.environ.get("KLV_TEST_SCRATCH")


class inputs:
    """A complete set of inputs in a scratch folder, each of which a case may break."""

    def __init__(self, root: Path):
        self.root = root
        self.launcher = root / "build" / "launcher.exe"
        self.node = root / "node-win-x64"
        self.ffmpeg = root / "ffmpeg" / "bin"
        self.app = root / "agent"
        self.out = root / "dist" / "Kelvarine Agent"
        write(self.launcher, b"MZ launcher")
        write(self.node / "node.exe", b"MZ node")
        write(self.node / "npm.cmd", b"not taken")
        write(self.ffmpeg / "ffmpeg.exe", b"MZ ffmpeg")
        write(self.ffmpeg / "avcodec-61.dll", b"MZ avcodec")
        write(self.app / "package.json", b'{"name": "agent", "version": "2.3.4"}')
        write(self.app / "src" / "server.js", b"// server")
        write(self.app / "src" / "lib" / "print.js", b"// print")

    def run(self, **changes):
        args = {
            "launcher": self.launcher,
            "node": self.node,
            "ffmpeg": self.ffmpeg,
            "app": self.app,
            "out": self.out,
        }
        args.update(changes)
        command = [str(SCRIPT)]
        for name, value in args.items():
            command += [f"--{name}", str(value)]
        return subprocess.run(command, capture_output=True, text=True, timeout=60)


def write(path: Path, data: bytes):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def tree(folder: Path):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


class windowsDistTest(unittest.TestCase):
    def setUp(self):
        self.set = self.freshSet()

    def freshSet(self):
        scratch = tempfile.TemporaryDirectory(dir=SCRATCH)
        self.addCleanup(scratch.cleanup)
        return inputs(Path(scratch.name))

    def assertNothingMade(self, s):
        self.assertFalse(s.out.exists())
        leftovers = list(s.out.parent.iterdir()) if s.out.parent.exists() else []
        self.assertEqual(leftovers, [])

    def test_each_missing_input_is_named_on_one_line(self):
        # Each case breaks one input of a complete set and gives the arguments it changes.
        def removing(path):
            path.unlink()
            return {}

        def packageJson(text):
            return lambda s: write(s.app / "package.json", text) or {}

        cases = [
            ("launcher absent", lambda s: removing(s.launcher), "launcher.exe missing"),
            ("node not given", lambda s: {"node": ""}, "node.exe missing: no folder given"),
            ("node.exe absent", lambda s: removing(s.node / "node.exe"), "node.exe missing: not found in"),
            ("ffmpeg not given", lambda s: {"ffmpeg": ""}, "ffmpeg.exe missing: no folder given"),
            ("ffmpeg.exe absent", lambda s: removing(s.ffmpeg / "ffmpeg.exe"),
             "ffmpeg.exe missing: not found"),
            ("ffmpeg names another exe", lambda s: {"ffmpeg": s.node / "node.exe"}, "ffmpeg.exe missing"),
            ("app folder absent", lambda s: {"app": s.root / "nowhere"}, "app folder missing"),
            ("package.json absent", lambda s: removing(s.app / "package.json"), "app package.json missing"),
            ("server.js absent", lambda s: removing(s.app / "src" / "server.js"),
             "app src/server.js missing"),
            ("no version", packageJson(b'{"name": "agent"}'), "app version missing"),
            ("empty version", packageJson(b'{"version": ""}'), "app version missing"),
            ("number version", packageJson(b'{"version": 2}'), "app version missing"),
            ("not JSON", packageJson(b'{"version": "2.3.4"'), "app version missing"),
            ("not an object", packageJson(b'["2.3.4"]'), "app version missing"),
        ]
        for name, breakOne, expected in cases:
            with self.subTest(name):
                s = self.freshSet()
                done = s.run(**breakOne(s))
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(expected, lines[0])
                self.assertNothingMade(s)

    def test_all_missing_inputs_are_named_together(self):
        done = self.set.run(launcher="", node="", ffmpeg="", app="")
        self.assertEqual(done.returncode, 1)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 4, done.stderr)
        for line, expected in zip(lines, ["launcher.exe", "node.exe", "ffmpeg.exe", "app folder"]):
            self.assertIn(expected + " missing", line)
        self.assertNothingMade(self.set)

    def test_complete_inputs_lay_out_the_installation(self):
        s = self.set
        for name, ffmpeg, dlls in [("ffmpeg folder", s.ffmpeg, ["ffmpeg/avcodec-61.dll"]),
                                   ("ffmpeg.exe itself", s.ffmpeg / "ffmpeg.exe", ["ffmpeg/avcodec-61.dll"])]:
            with self.subTest(name):
                done = s.run(ffmpeg=ffmpeg)
                self.assertEqual(done.returncode, 0, done.stderr)
                expected = sorted(["launcher.exe", "node", "node/node.exe", "ffmpeg", "ffmpeg/ffmpeg.exe",
                                   "app", "app/package.json", "app/src", "app/src/server.js", "app/src/lib",
                                   "app/src/lib/print.js"] + dlls)
                self.assertEqual(tree(s.out), expected)
                self.assertEqual((s.out / "launcher.exe").read_bytes(), b"MZ launcher")
                self.assertEqual((s.out / "node" / "node.exe").read_bytes(), b"MZ node")
                self.assertEqual((s.out / "ffmpeg" / "ffmpeg.exe").read_bytes(), b"MZ ffmpeg")
                self.assertEqual((s.out / "app" / "src" / "lib" / "print.js").read_bytes(), b"// print")
                self.assertEqual(sorted(p.name for p in s.out.parent.iterdir()), ["Kelvarine Agent"])

    def test_a_new_layout_replaces_the_earlier_one_whole(self):
        s = self.set
        self.assertEqual(s.run().returncode, 0)
        (s.app / "src" / "lib" / "print.js").unlink()
        write(s.app / "package.json", b'{"version": "2.4.0"}')
        done = s.run()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse((s.out / "app" / "src" / "lib" / "print.js").exists())
        self.assertEqual((s.out / "app" / "package.json").read_bytes(), b'{"version": "2.4.0"}')
        self.assertEqual(sorted(p.name for p in s.out.parent.iterdir()), ["Kelvarine Agent"])

    def test_a_failed_run_leaves_the_earlier_layout_alone(self):
        s = self.set
        self.assertEqual(s.run().returncode, 0)
        before = tree(s.out)
        (s.node / "node.exe").unlink()
        self.assertEqual(s.run().returncode, 1)
        self.assertEqual(tree(s.out), before)
        self.assertEqual(sorted(p.name for p in s.out.parent.iterdir()), ["Kelvarine Agent"])


if __name__ == "__main__":
    unittest.main()
