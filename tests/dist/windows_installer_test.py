"""The Windows installer under Wine, in a Wine prefix of its own: a silent install, what it leaves
where, and the silent uninstall with the installed launcher running."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRATCH = os.environ.get("KLV_TEST_SCRATCH")
LAUNCHER = Path(os.environ["KLV_LAUNCHER_EXE"])
STAND_IN = Path(os.environ["KLV_STAND_IN_EXE"])
VERSION = os.environ.get("KLV_LAUNCHER_VERSION", "1.0.0")
WINE = os.environ.get("KLV_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("KLV_WINESERVER", "/usr/lib/wine/wineserver")
WINDRES = os.environ.get("KLV_WINDRES", "x86_64-w64-mingw32-windres")
OBJDUMP = os.environ.get("KLV_OBJDUMP", "x86_64-w64-mingw32-objdump")
ICON = ROOT / "launcher" / "resources" / "tray_icon.ico"

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvarineAgent"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
AUTOSTART = "Kelvarine Agent"


def shortcutTarget(lnk: bytes) -> str:
    """The local path a Shell Link points at, from its LinkInfo structure."""
    flags = struct.unpack_from("<I", lnk, 20)[0]
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", lnk, at)[0]
    if not flags & 0x2:  # HasLinkInfo
        raise ValueError("the shortcut holds no LinkInfo")
    headerSize, infoFlags, _, baseOffset, _, suffixOffset = struct.unpack_from("<6I", lnk, at + 4)
    if not infoFlags & 0x1:  # VolumeIDAndLocalBasePath
        raise ValueError("the shortcut's LinkInfo holds no local path")
    if headerSize >= 0x24:
        baseOffset, suffixOffset = struct.unpack_from("<2I", lnk, at + 28)
        return wideText(lnk, at + baseOffset) + wideText(lnk, at + suffixOffset)
    return ansiText(lnk, at + baseOffset) + ansiText(lnk, at + suffixOffset)


def ansiText(data: bytes, at: int) -> str:
    return data[at:data.index(b"\0", at)].decode("latin-1")


def wideText(data: bytes, at: int) -> str:
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


class winePrefix:
    """A Wine prefix made for the test. Wine's output goes to files: a pipe would be inherited by
    the Wine server and its system processes, which outlive the command."""

    def __init__(self, folder: Path):
        self.folder = folder
        self.env = dict(os.environ, WINEPREFIX=str(folder), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        # Wine hands addresses to the Linux desktop's opener, which the stand-in replaces here.
        self.env["PATH"] = f"{ROOT / 'tests' / 'support' / 'stubs'}:{os.environ.get('PATH', '')}"
        self.env["KLV_OPENER_RECORD"] = str(folder.parent / "opened.txt")
        self.output = folder.parent / "wine-output.txt"

    def make(self):
        self.quietly(WINE, "wineboot", "--init")
        self.quietly(WINE, "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "null", "/f")
        self.quietly(WINESERVER, "-w")
        self.quietly(WINESERVER, "-p60")

    def quietly(self, *command):
        subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)

    def run(self, *args, timeout=120):
        with open(self.output, "wb") as out:
            done = subprocess.run([WINE, *args], env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.DEVNULL, timeout=timeout)
        return done.returncode, self.output.read_bytes().decode("utf-8", "replace")

    def echo(self, variable: str) -> str:
        rc, text = self.run("cmd", "/c", "echo", f"%{variable}%")
        return text.strip()

    def unix(self, windows: str) -> Path:
        drive, rest = windows.split(":", 1)
        return self.folder / "dosdevices" / f"{drive.lower()}:" / rest.strip("\\").replace("\\", "/")

    def values(self, key: str):
        """The values of a registry key, name to data text; None when the key is absent. Any other
        failure of reg.exe fails the test: taken for an absent key, it would let a test go on while
        the uninstaller is still at work."""
        rc, text = self.run("reg", "query", key)
        if rc != 0:
            if "Unable to find the specified registry key" in text:
                return None
            raise AssertionError(f"reg query {key} failed ({rc}): {text.strip()}")
        values = {}
        for line in text.splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) > 2 else ""
        return values

    def importRegistry(self, file: Path, text: str):
        file.write_text("Windows Registry Editor Version 5.00\r\n\r\n" + text, encoding="utf-16")
        self.quietly(WINE, "reg", "import", str(file))

    def processes(self, name: str):
        """The pids of this prefix's Windows processes whose command line names `name`."""
        return [pid for pid, cmdline in self.commandLines() if name.lower().encode() in cmdline.lower()]

    def commandLines(self):
        """The pid and command line of each of this prefix's processes."""
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                environ = (entry / "environ").read_bytes().split(b"\0")
                cmdline = (entry / "cmdline").read_bytes()
            except OSError:
                continue
            if f"WINEPREFIX={self.folder}".encode() in environ:
                found.append((int(entry.name), cmdline))
        return found

    def shutdown(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)


def eventually(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.5)
    return condition()


class windowsInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(dir=SCRATCH)
        root = Path(cls.scratch.name)
        try:
            cls.setup = buildInstaller(root)
            cls.wine = winePrefix(root / "wineprefix")
            cls.wine.make()
            cls.installDir = cls.wine.echo("LOCALAPPDATA") + r"\Programs\Kelvarine Agent"
            cls.dataDir = cls.wine.unix(cls.wine.echo("LOCALAPPDATA") + r"\Kelvarine")
            cls.shortcut = cls.wine.unix(cls.wine.echo("APPDATA") + r"\Microsoft\Windows\Start Menu\Programs"
                                         r"\Kelvarine Agent.lnk")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "wine"):
            cls.wine.shutdown()
        cls.scratch.cleanup()

    def setUp(self):
        self.installed = self.wine.unix(self.installDir)
        self.install("/S")

    def install(self, *options):
        rc, _ = self.wine.run(str(self.setup), *options)
        self.assertEqual(rc, 0, "the silent install failed")

    def startLauncher(self):
        """Installs with /RUN and waits for the launcher to run its agent, the stand-in node.exe."""
        self.install("/S", "/RUN")
        self.assertTrue(eventually(lambda: self.wine.processes("launcher.exe")), "/RUN started no launcher")
        self.assertTrue(eventually(lambda: self.wine.processes("node.exe")), "the launcher started no agent")

    def tearDown(self):
        for pid in self.wine.processes("launcher.exe") + self.wine.processes("node.exe"):
            os.kill(pid, 9)

    def test_silent_install_lays_out_the_installation_and_its_shortcut(self):
        for name in ["launcher.exe", "node/node.exe", "ffmpeg/ffmpeg.exe", "app/package.json",
                     "app/src/server.js", "uninstall.exe"]:
            self.assertTrue((self.installed / name).is_file(), name)
        self.assertEqual((self.installed / "launcher.exe").read_bytes(), LAUNCHER.read_bytes())
        target = shortcutTarget(self.shortcut.read_bytes())
        self.assertEqual(target.lower(), (self.installDir + r"\launcher.exe").lower())
        self.assertTrue(self.wine.unix(target).is_file())
        # Without /RUN a silent install starts nothing.
        time.sleep(1)
        self.assertEqual(self.wine.processes("launcher.exe"), [])

    def test_an_install_over_a_running_launcher_ends_it_and_replaces_the_files(self):
        self.startLauncher()
        (self.installed / "app" / "src" / "removed.js").write_text("// of an earlier version")
        self.install("/S")
        self.assertEqual(self.wine.processes("launcher.exe"), [])
        self.assertEqual(self.wine.processes("node.exe"), [])
        self.assertFalse((self.installed / "app" / "src" / "removed.js").exists())
        self.assertEqual((self.installed / "launcher.exe").read_bytes(), LAUNCHER.read_bytes())

    def test_installer_and_uninstaller_are_64_bit_and_carry_the_icon_and_version(self):
        images = struct.unpack_from("<H", ICON.read_bytes(), 4)[0]
        for program in [self.setup, self.installed / "uninstall.exe"]:
            with self.subTest(program.name):
                headers = subprocess.run([OBJDUMP, "-p", program], capture_output=True, text=True,
                                         check=True).stdout
                self.assertIn("file format pei-x86-64", headers)
                resources = subprocess.run([WINDRES, "-J", "coff", "-O", "rc", "-i", program],
                                           capture_output=True, text=True, errors="replace",
                                           check=True).stdout
                self.assertIn(f"Has {images} elements", resources)
                self.assertIn(f'VALUE "ProductVersion", "{VERSION}"', resources)

    def test_uninstall_key_describes_the_installation(self):
        uninstaller = self.installDir + r"\uninstall.exe"
        values = self.wine.values(UNINSTALL_KEY)
        running = [cmdline.replace(b"\0", b" ").decode("utf-8", "replace") for _, cmdline in self.wine.commandLines()]
        self.assertIsNotNone(values, f"no uninstall key after the install; the prefix runs {running}")
        self.assertEqual(values["DisplayName"], "Kelvarine Agent")
        self.assertEqual(values["DisplayVersion"], VERSION)
        self.assertEqual(values["Publisher"], "Kelvarine")
        self.assertEqual(values["InstallLocation"], self.installDir)
        self.assertEqual(values["UninstallString"], f'"{uninstaller}"')
        self.assertEqual(values["QuietUninstallString"], f'"{uninstaller}" /S')
        self.assertEqual(values["NoModify"], "0x1")
        self.assertEqual(values["NoRepair"], "0x1")
        self.assertGreater(int(values["EstimatedSize"], 16), 0)

    def test_silent_uninstall_ends_the_launcher_and_removes_the_installation_but_not_the_data(self):
        # The launcher registers itself to start at logon on its first run only.
        (self.dataDir / "launcher.json").unlink(missing_ok=True)
        self.startLauncher()
        self.assertTrue(eventually(lambda: AUTOSTART in (self.wine.values(RUN_KEY) or {})),
                        "the launcher registered no autostart")
        keep = self.dataDir / "data" / "keep.txt"
        keep.parent.mkdir(parents=True, exist_ok=True)
        keep.write_text("the user's")

        # The uninstaller copies itself away, starts the copy and returns at once.
        rc, _ = self.wine.run(self.installDir + r"\uninstall.exe", "/S")
        self.assertEqual(rc, 0)
        self.assertTrue(eventually(lambda: not self.installed.exists()), "the installation folder stays")
        self.assertTrue(eventually(lambda: self.wine.values(UNINSTALL_KEY) is None),
                        "the uninstall key stays")
        self.assertTrue(eventually(lambda: AUTOSTART not in (self.wine.values(RUN_KEY) or {})),
                        "the autostart value stays")
        self.assertEqual(self.wine.processes("launcher.exe"), [])
        self.assertEqual(self.wine.processes("node.exe"), [])
        self.assertFalse(self.shortcut.exists())
        self.assertEqual(keep.read_text(), "the user's")
        self.assertTrue((self.dataDir / "logs" / "launcher.log").is_file())

    def test_uninstall_removes_only_what_is_its_own(self):
        # A file of the user's in the installation folder, and another launcher (a portable one)
        # registered to start at logon.
        (self.installed / "notes.txt").write_text("mine")
        portable = self.wine.unix(r"C:\portable\launcher.exe")
        portable.parent.mkdir(parents=True, exist_ok=True)
        portable.write_bytes(b"MZ")
        self.addCleanup(lambda: shutil.rmtree(portable.parent))
        self.wine.importRegistry(self.installed.parent / "autostart.reg",
                                 f"[{RUN_KEY.replace('HKCU', 'HKEY_CURRENT_USER')}]\r\n"
                                 f'"{AUTOSTART}"="\\"C:\\\\portable\\\\launcher.exe\\""\r\n')
        self.addCleanup(lambda: self.wine.run("reg", "delete", RUN_KEY, "/v", AUTOSTART, "/f"))

        # _?= runs the uninstaller in place and waits for it; it cannot remove itself then. The
        # folder follows it unquoted, blank and all, which only a batch file passes as it is.
        batch = self.installed.parent / "uninstall.bat"
        batch.write_text(f'"{self.installDir}\\uninstall.exe" /S _?={self.installDir}\r\n')
        rc, _ = self.wine.run("cmd", "/c", str(batch))
        self.assertEqual(rc, 0)
        self.assertEqual(sorted(p.name for p in self.installed.iterdir()), ["notes.txt", "uninstall.exe"])
        self.assertIsNone(self.wine.values(UNINSTALL_KEY))
        self.assertEqual(self.wine.values(RUN_KEY).get(AUTOSTART), r'"C:\portable\launcher.exe"')
        (self.installed / "notes.txt").unlink()


def buildInstaller(root: Path) -> Path:
    """Lays out an installation with stand-ins for Node.js and ffmpeg and builds its installer."""
    node = root / "node"
    ffmpeg = root / "ffmpeg"
    app = root / "app"
    for folder in [node, ffmpeg, app / "src"]:
        folder.mkdir(parents=True)
    shutil.copy(STAND_IN, node / "node.exe")
    shutil.copy(STAND_IN, ffmpeg / "ffmpeg.exe")
    (app / "package.json").write_text('{"name": "agent", "version": "1.0.0"}')
    (app / "src" / "server.js").write_text("// the agent")
    dist = root / "dist" / "Kelvarine Agent"
    subprocess.run([ROOT / "scripts" / "windows_dist.sh", "--launcher", LAUNCHER, "--node", node,
                    "--ffmpeg", ffmpeg, "--app", app, "--out", dist], check=True, timeout=120)
    subprocess.run([ROOT / "scripts" / "windows_installer.sh", "--dist", dist, "--version", VERSION, "--out",
                    root / "dist"], check=True, timeout=300)
    return root / "dist" / f"KelvarineAgentSetup-{VERSION}.exe"


if __name__ == "__main__":
    unittest.main()
