"""The web console in headless Chromium, served by the demo agent that the laid-out launcher
runs: the page shows the agent's settings, its buttons start and finish a print job, and the
health answer the launcher probes counts it. Keeps a screenshot in the build's artifacts."""

import unittest

from demo_support import ARTIFACTS, LauncherRun, eventually, health
from devtools_pipe import Browser


class ConsoleTest(unittest.TestCase):
    def test_a_print_job_started_and_finished_in_the_console(self):
        with LauncherRun() as run, Browser() as browser:
            run.start()
            page = browser.open_page(960, 640)
            page.navigate("http://localhost:8090/")
            text = lambda element_id: page.evaluate(f"document.getElementById('{element_id}')?.textContent")
            self.assertTrue(eventually(lambda: text("version") == "1.0.0", timeout=15), text("error"))
            self.assertEqual(text("data"), str(run.data / "data"))
            self.assertEqual(text("platform"), "linux")

            page.click("#start-job")
            jobs = lambda: page.evaluate("document.querySelectorAll('#jobs li').length")
            self.assertTrue(eventually(lambda: jobs() == 1, timeout=10), text("error"))
            self.assertEqual(health(), (200, {"Printing": 1, "Version": "1.0.0"}))
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            shot = page.screenshot()
            self.assertTrue(shot.startswith(b"\x89PNG\r\n\x1a\n"))
            (ARTIFACTS / "console.png").write_bytes(shot)

            page.click("#jobs li button.finish")
            self.assertTrue(eventually(lambda: jobs() == 0, timeout=10), text("error"))
            self.assertEqual(health(), (200, {"Printing": 0, "Version": "1.0.0"}))
            self.assertEqual(text("printed"), "1")

            self.assertEqual(run.end(), 0)


if __name__ == "__main__":
    unittest.main()
