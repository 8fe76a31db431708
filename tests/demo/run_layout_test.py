"""The installation that make run lays out (scripts/lay_out_run.sh), and the launcher started
from it with the demo agent: the agent answers, both logs fill, and an ending signal ends
everything with exit code 0."""

import filecmp
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import unittest

from demo_support import (AGENT, LAUNCHER, LAY_OUT, LauncherRun, eventually, get_json, lay_out, lines,
                          port_taken, processes_naming)


class LayOutTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="klv-layout-")
        self.addCleanup(temp.cleanup)
        self.dest = pathlib.Path(temp.name) / "run"

    def assert_laid_out(self):
        launcher = self.dest / "launcher"
        # A link would give the launcher the build folder as its installation folder.
        self.assertFalse(launcher.is_symlink())
        self.assertTrue(filecmp.cmp(launcher, LAUNCHER, shallow=False))
        self.assertTrue(os.access(launcher, os.X_OK))
        node = self.dest / "node/bin/node"
        self.assertEqual(os.readlink(node), os.path.realpath(shutil.which("node")))
        ffmpeg = shutil.which("ffmpeg")
        if ffmpeg:
            self.assertEqual(os.readlink(self.dest / "ffmpeg/ffmpeg"), os.path.realpath(ffmpeg))
        else:
            self.assertFalse(os.path.lexists(self.dest / "ffmpeg"))
        files = sorted(str(p.relative_to(self.dest / "app")) for p in (self.dest / "app").rglob("*") if p.is_file())
        expected = sorted(str(p.relative_to(AGENT)) for p in [AGENT / "package.json", *(AGENT / "src").rglob("*")]
                          if p.is_file())
        self.assertEqual(files, expected)

    def test_lays_out_anew_over_an_earlier_installation(self):
        lay_out(self.dest)
        self.assert_laid_out()
        # Left by an earlier run: a file the agent no longer has, its data, a stale launcher.
        (self.dest / "app/src/gone.js").write_text("")
        (self.dest / "app/data").mkdir()
        (self.dest / "launcher").write_bytes(b"old")
        lay_out(self.dest)
        self.assert_laid_out()

    def test_refuses_what_it_cannot_lay_out(self):
        no_node = pathlib.Path(self.dest.parent / "bin")
        no_node.mkdir()
        for tool in ("cp", "mv", "mkdir", "rm", "ln", "readlink", "dirname"):
            os.symlink(shutil.which(tool), no_node / tool)
        cases = [
            # (name, arguments, PATH, exit code, text of the error)
            ("no folder", [], os.environ["PATH"], 2, "usage"),
            ("no launcher", [str(self.dest), str(self.dest.parent / "none")], os.environ["PATH"], 1, "no launcher"),
            ("no node", [str(self.dest), str(LAUNCHER)], str(no_node), 1, "no node"),
        ]
        for name, arguments, path, code, text in cases:
            with self.subTest(name):
                done = subprocess.run(["/bin/bash", str(LAY_OUT), *arguments], env=dict(os.environ, PATH=path),
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(text, done.stderr)
                self.assertFalse((self.dest / "launcher").exists())


class LaidOutLauncherTest(unittest.TestCase):
    def test_runs_the_agent_until_a_signal_ends_everything(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), LauncherRun() as run:
                self.assertEqual(run.start(), (200, {"Printing": 0, "Version": "1.0.0"}))

                # The agent got the launcher's settings for this installation.
                state = get_json("http://127.0.0.1:8090/state")[1]
                self.assertEqual((state["Data"], state["Platform"], state["Ffmpeg"]),
                                 (str(run.data / "data"), "linux", str(run.install / "ffmpeg/ffmpeg")))
                self.assertTrue(processes_naming(run.agent_script))

                launcher_lines = eventually(lambda: any(" Agent 1.0.0 gestartet" in line
                                                        for line in lines(run.launcher_log)))
                self.assertTrue(launcher_lines, lines(run.launcher_log))
                self.assertTrue(any(" Start 1.0.0, Agent-Ordner " + str(run.install) in line
                                    for line in lines(run.launcher_log)), lines(run.launcher_log))
                # The launcher's own readiness probe shows in the agent's log.
                self.assertTrue(eventually(lambda: any(line.endswith(" GET /health 200")
                                                       for line in lines(run.agent_log))), lines(run.agent_log))
                self.assertTrue(any("Demo agent 1.0.0 listening on 127.0.0.1:8090" in line
                                    for line in lines(run.agent_log)), lines(run.agent_log))
                # On its first run the launcher opens the console.
                self.assertTrue(eventually(lambda: "http://localhost:8090" in lines(run.opened_record)))

                self.assertEqual(run.end(sig), 0)
                self.assertTrue(eventually(lambda: not processes_naming(str(run.install)), timeout=10),
                                "a process of the installation is left")
                # A killed process loses its command line before its sockets.
                self.assertTrue(eventually(lambda: not port_taken(), timeout=10), "port 8090 still answers")


if __name__ == "__main__":
    unittest.main()
