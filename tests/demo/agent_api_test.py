"""The demo agent's HTTP answers, its log lines and its state file, with the agent run by node
directly on a free port (no launcher, so not on the shared port 8090)."""

import json
import pathlib
import socket
import subprocess
import tempfile
import unittest

from demo_support import AGENT, agent_alone, eventually, free_port, lines, request


class AgentTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory(prefix="klv-agent-")
        self.addCleanup(temp.cleanup)
        self.folder = pathlib.Path(temp.name)
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"

    def run_agent(self, **options):
        context = agent_alone(self.folder, self.port, **options)
        process = context.__enter__()
        self.addCleanup(context.__exit__, None, None, None)
        return process

    def call(self, method, path, headers=None, body=None):
        status, answer_headers, answer = request(self.base + path, method, headers, body)
        record = json.loads(answer) if answer_headers.get_content_type() == "application/json" else answer
        return status, answer_headers, record

    def test_refuses_what_it_does_not_serve(self):
        self.run_agent()
        cases = [
            # (method, path, status, Allow header)
            ("GET", "/nothing", 404, None),
            ("GET", "/jobs/1", 404, None),
            ("DELETE", "/jobs", 405, "GET, HEAD, POST"),
            ("POST", "/health", 405, "GET, HEAD"),
            ("PUT", "/", 405, "GET, HEAD"),
            ("GET", "/jobs/1/finish", 405, "POST"),
        ]
        for method, path, status, allow in cases:
            with self.subTest(method=method, path=path):
                got, headers, record = self.call(method, path)
                self.assertEqual(got, status)
                self.assertEqual(headers.get("Allow"), allow)
                self.assertIn("Error", record)

    def test_finish_refuses_ids_of_no_job_in_progress(self):
        self.run_agent()
        self.assertEqual(self.call("POST", "/jobs")[0], 201)
        for id_text in ["0", "01", "1e0", "%31", "-1", "2", "abc", "99999999999999999999"]:
            with self.subTest(id=id_text):
                status, _, record = self.call("POST", f"/jobs/{id_text}/finish")
                self.assertEqual(status, 404)
                self.assertIn("Error", record)
        self.assertEqual(self.call("GET", "/health")[2]["Printing"], 1)

    def test_jobs_start_finish_and_count_in_health(self):
        self.run_agent()
        self.assertEqual(self.call("GET", "/health")[:3:2], (200, {"Printing": 0, "Version": "1.0.0"}))
        first = self.call("POST", "/jobs")
        second = self.call("POST", "/jobs")
        self.assertEqual((first[0], first[2]["Job"]["Id"], first[2]["Printing"]), (201, 1, 1))
        self.assertEqual((second[0], second[2]["Job"]["Id"], second[2]["Printing"]), (201, 2, 2))
        self.assertEqual(self.call("GET", "/health")[2]["Printing"], 2)

        status, _, finished = self.call("POST", "/jobs/1/finish")
        self.assertEqual((status, finished["Job"]["Id"], finished["Printing"], finished["Printed"]), (200, 1, 1, 1))
        self.assertEqual(self.call("POST", "/jobs/1/finish")[0], 404, "a job finishes once")
        self.assertEqual([job["Id"] for job in self.call("GET", "/jobs")[2]["Jobs"]], [2])
        self.assertEqual(self.call("GET", "/health")[2]["Printing"], 1)

    def test_commands_only_from_the_console_origin(self):
        self.run_agent()
        cases = [
            ("http://evil.example", 403),
            (f"http://localhost:{self.port + 1}", 403),
            ("null", 403),
            (f"http://localhost:{self.port}", 201),
            (f"http://127.0.0.1:{self.port}", 201),
        ]
        for origin, status in cases:
            with self.subTest(origin=origin):
                self.assertEqual(self.call("POST", "/jobs", {"Origin": origin})[0], status)
        self.assertEqual(self.call("GET", "/health")[2]["Printing"], 2)

    def test_command_bodies_are_limited(self):
        self.run_agent()
        self.assertEqual(self.call("POST", "/jobs", body=b"x" * 1024)[0], 201)
        self.assertEqual(self.call("POST", "/jobs", body=b"x" * 1025)[0], 413)
        # Without a declared length the body is counted as it comes.
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as conn:
            chunk = b"x" * 800
            conn.sendall(b"POST /jobs HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
                         + (b"%x\r\n" % len(chunk) + chunk + b"\r\n") * 2)
            self.assertTrue(conn.recv(4096).startswith(b"HTTP/1.1 413 "))
        self.assertEqual(self.call("GET", "/health")[2]["Printing"], 1, "only the first command counts")

    def test_state_and_console_show_the_launchers_settings(self):
        ffmpeg = self.folder / "ffmpeg"
        ffmpeg.write_bytes(b"")
        self.run_agent(lang="de", ffmpeg=str(ffmpeg))
        status, _, state = self.call("GET", "/state")
        self.assertEqual(status, 200)
        expected = {"Version": "1.0.0", "Data": str(self.folder / "data"), "Lang": "de", "Platform": "linux",
                    "Ffmpeg": str(ffmpeg), "FfmpegPresent": True, "Greeting": "Der Druckagent läuft."}
        self.assertEqual({k: state[k] for k in expected}, expected)
        status, headers, page = self.call("GET", "/")
        self.assertEqual((status, headers.get_content_type()), (200, "text/html"))
        self.assertIn(b'id="start-job"', page)
        self.assertNotIn(b"src=\"http", page, "the page needs nothing from elsewhere")

    def test_unknown_language_falls_back_to_english(self):
        self.run_agent(lang="xx")
        self.assertEqual(self.call("GET", "/state")[2]["Lang"], "en")

    def test_printed_count_survives_a_restart(self):
        process = self.run_agent()
        self.call("POST", "/jobs")
        self.call("POST", "/jobs/1/finish")
        process.kill()
        process.wait()
        state_file = self.folder / "data/demo-agent.json"
        self.assertEqual(json.loads(state_file.read_text()), {"Printed": 1})

        self.run_agent()
        self.assertEqual(self.call("GET", "/state")[2]["Printed"], 1)

    def test_unreadable_state_file_counts_from_zero(self):
        for content in ["{broken", '{"Printed": -3}', '{"Printed": "7"}', "[]"]:
            with self.subTest(content=content):
                (self.folder / "data").mkdir(exist_ok=True)
                (self.folder / "data/demo-agent.json").write_text(content)
                (self.folder / "agent.log").unlink(missing_ok=True)
                process = self.run_agent()
                self.assertEqual(self.call("GET", "/state")[2]["Printed"], 0)
                self.assertTrue(any("holds no count" in line for line in lines(self.folder / "agent.log")))
                process.kill()
                process.wait()

    def test_log_names_version_port_data_and_each_request(self):
        self.run_agent()
        self.call("GET", "/health?secret=1")
        self.call("DELETE", "/jobs")
        # A request's line follows its answer, so the test waits for the last one.
        def logged():
            log = lines(self.folder / "agent.log")
            return log if any(line.endswith(" DELETE /jobs 405") for line in log) else None

        log = eventually(logged)
        self.assertTrue(log, lines(self.folder / "agent.log"))
        start = f"Demo agent 1.0.0 listening on 127.0.0.1:{self.port}"
        self.assertTrue(any(start in line and str(self.folder / "data") in line for line in log), log)
        self.assertTrue(any(line.endswith(" GET /health 200") for line in log), log)
        self.assertFalse(any("secret" in line for line in log), "a query stays out of the log")

    def test_creates_its_data_folder(self):
        self.run_agent()
        self.assertTrue((self.folder / "data").is_dir())

    def test_a_port_it_cannot_use_ends_it_with_an_error(self):
        cases = {"not a number": "80a", "out of range": "65536", "zero": "0"}
        for name, port in cases.items():
            with self.subTest(name):
                env = {"PATH": "/usr/bin:/bin", "KLV_PORT": port, "KLV_DATA": str(self.folder / "data")}
                done = subprocess.run(["node", str(AGENT / "src/server.js")], env=env, capture_output=True,
                                      text=True, timeout=15)
                self.assertEqual(done.returncode, 1)
                self.assertIn("KLV_PORT", done.stdout)

    def test_a_port_in_use_ends_it_with_an_error(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", self.port))
            holder.listen()
            env = {"PATH": "/usr/bin:/bin", "KLV_PORT": str(self.port), "KLV_DATA": str(self.folder / "data")}
            done = subprocess.run(["node", str(AGENT / "src/server.js")], env=env, capture_output=True,
                                  text=True, timeout=15)
        self.assertEqual(done.returncode, 1)
        self.assertIn("EADDRINUSE", done.stdout)


if __name__ == "__main__":
    unittest.main()
