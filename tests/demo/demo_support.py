"""What the demo tests share: the laid-out installation, the launcher run in a temporary home,
HTTP requests to the agent, and the processes that are left."""

import contextlib
import json
import os
import pathlib
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

SOURCE_DIR = pathlib.Path(os.environ.get("KLV_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
LAUNCHER = pathlib.Path(os.environ.get("KLV_LAUNCHER", SOURCE_DIR / "build/host/bin/launcher"))
ARTIFACTS = pathlib.Path(os.environ.get("KLV_ARTIFACTS", SOURCE_DIR / "build/host/artifacts"))
LAY_OUT = SOURCE_DIR / "scripts/lay_out_run.sh"
AGENT = SOURCE_DIR / "demo/agent"
STUBS = SOURCE_DIR / "tests/support/stubs"
PORT = 8090


def eventually(check, timeout=30.0, pause=0.1):
    """Calls check until it gives a true value or the time is up; gives its last answer."""
    until = time.monotonic() + timeout
    while True:
        answer = check()
        if answer or time.monotonic() > until:
            return answer
        time.sleep(pause)


def request(url, method="GET", headers=None, body=None, timeout=5.0):
    """(status, headers, body) of one request; HTTP errors are answers too."""
    req = urllib.request.Request(url, method=method, headers=headers or {}, data=body)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as err:
        return err.code, err.headers, err.read()


def get_json(url):
    status, _, body = request(url)
    return status, json.loads(body)


def health(port=PORT):
    """The agent's health answer as (status, record), or None while nothing answers."""
    try:
        return get_json(f"http://127.0.0.1:{port}/health")
    except (OSError, ValueError):
        return None


def port_taken(port=PORT):
    with socket.socket() as probe:
        probe.settimeout(1)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lay_out(dest):
    subprocess.run([str(LAY_OUT), str(dest), str(LAUNCHER)], check=True)


def processes_naming(text):
    """The pids of the processes whose command line holds text."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command_line = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if text in command_line:
            found.append(int(entry.name))
    return found


def lines(path):
    try:
        return path.read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return []


class LauncherRun:
    """A laid-out installation started in a temporary home: its own HOME, XDG folders and
    runtime folder, so that it registers no autostart for the real user and meets no other
    launcher; the desktop's opener is the recording stand-in."""

    def __init__(self):
        self._temp = tempfile.TemporaryDirectory(prefix="klv-demo-")
        self.root = pathlib.Path(self._temp.name)
        self.install = self.root / "run"
        self.data = self.root / "data/Kelvarine"
        self.opened_record = self.root / "opened.txt"
        self.process = None

    @property
    def launcher_log(self):
        return self.data / "logs/launcher.log"

    @property
    def agent_log(self):
        return self.data / "logs/agent.log"

    @property
    def agent_script(self):
        return str(self.install / "app/src/server.js")

    def environment(self):
        env = dict(os.environ)
        runtime = self.root / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env.update({
            "HOME": str(self.root / "home"),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_RUNTIME_DIR": str(runtime),
            "PATH": f"{STUBS}:{env.get('PATH', '/usr/bin:/bin')}",
            "KLV_OPENER_RECORD": str(self.opened_record),
        })
        # No tray icon on the desktop of whoever runs the tests.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def start(self):
        """Lays out the installation, starts its launcher and waits for the agent's health."""
        if port_taken():
            raise AssertionError(f"port {PORT} is already in use: another agent runs on this machine")
        lay_out(self.install)
        (self.root / "home").mkdir()
        self.process = subprocess.Popen([str(self.install / "launcher")], env=self.environment(),
                                        cwd=self.root, stdin=subprocess.DEVNULL)
        answer = eventually(lambda: health() if self.process.poll() is None else "ended", timeout=30)
        if answer is None or answer == "ended":
            raise AssertionError(f"no health answer from the agent ({answer}); launcher.log:\n"
                                 + "\n".join(lines(self.launcher_log)))
        return answer

    def end(self, sig=signal.SIGINT, timeout=30):
        """Sends the signal and gives the launcher's exit code."""
        self.process.send_signal(sig)
        return self.process.wait(timeout)

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        # A guard that outlived its launcher would still kill the agent; wait for that before
        # the folder goes.
        eventually(lambda: not processes_naming(str(self.install)), timeout=10)
        self._temp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@contextlib.contextmanager
def agent_alone(folder, port, lang="en", ffmpeg=""):
    """The demo agent run by node directly on a port of its own, as the launcher would run it,
    with its data in folder/data and its output in folder/agent.log; gives its process once it
    answers."""
    env = dict(os.environ, KLV_PORT=str(port), KLV_DATA=str(folder / "data"), KLV_LANG=lang,
               KLV_PLATFORM="linux", KLV_FFMPEG=ffmpeg)
    with open(folder / "agent.log", "ab") as output:
        process = subprocess.Popen(["node", str(AGENT / "src/server.js")], cwd=AGENT, env=env,
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    try:
        eventually(lambda: health(port) or process.poll() is not None, timeout=15)
        if process.poll() is not None:
            raise AssertionError("the agent ended: " + (folder / "agent.log").read_text(errors="replace"))
        yield process
    finally:
        process.kill()
        process.wait()
