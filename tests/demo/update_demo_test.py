"""make update-demo's script (scripts/update_demo.sh) end to end: the launcher it builds updates the
demo agent from 1.0.0 to 1.0.1 and ends with 0, nothing of the run is left but the logs it keeps,
and a port 8090 taken by someone else stops it before it builds anything."""

import pathlib
import re
import socket
import subprocess
import unittest

from demo_support import PORT, SOURCE_DIR, eventually, lines, port_taken, processes_naming

SCRIPT = SOURCE_DIR / "scripts/update_demo.sh"
KEPT_LOGS = SOURCE_DIR / "build/update-demo/logs"


def run_demo(timeout):
    return subprocess.run([str(SCRIPT)], cwd=SOURCE_DIR, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout)


class UpdateDemoTest(unittest.TestCase):
    def test_updates_the_agent_and_leaves_only_the_logs(self):
        self.assertFalse(port_taken(), f"port {PORT} is already in use: another agent runs on this machine")
        done = run_demo(timeout=840)
        report = done.stdout + done.stderr
        self.assertEqual(done.returncode, 0, report)

        # The console's versions before and after, with the launcher's update in between.
        before = report.find("answers: version 1.0.0")
        switch = report.find("Update 1.0.0 \u2192 1.0.1, Neustart")
        after = report.find("answers: version 1.0.1")
        self.assertTrue(0 <= before < switch < after, report)
        work = pathlib.Path(re.search(r"^Installation (\S+)/run,", report, re.M).group(1))
        self.assertIn(f"The agent runs from {work}/data/Kelvarine/app/1.0.1\n", report)
        self.assertIn("The launcher ended with exit code 0", report)

        # Only the logs stay, outside the temporary folder.
        self.assertFalse(work.exists(), f"{work} is left")
        self.assertFalse(processes_naming(str(work)), "a process of the run is left")
        self.assertTrue(eventually(lambda: not port_taken(), timeout=10), f"port {PORT} still answers")
        self.assertTrue(any(" Agent 1.0.1 gestartet" in line for line in lines(KEPT_LOGS / "launcher.log")))
        self.assertTrue(any("Demo agent 1.0.1 listening" in line for line in lines(KEPT_LOGS / "agent.log")))

    def test_refuses_to_start_when_the_port_is_taken(self):
        self.assertFalse(port_taken(), f"port {PORT} is already in use: another agent runs on this machine")
        # Otherwise the demo would read the other agent's health answer as its own.
        with socket.socket() as other:
            # Connections of earlier runs may still wait out their close on the port.
            other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            other.bind(("127.0.0.1", PORT))
            other.listen()
            done = run_demo(timeout=60)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn(f"port {PORT} is taken", done.stderr)
        self.assertNotIn("== 1.", done.stdout, "it went on after the check")


if __name__ == "__main__":
    unittest.main()
