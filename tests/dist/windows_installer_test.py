"""The Windows installer under Wine, in a Wine prefix of its own: a silent install, what it leaves
where, the folder it settles on, an install over an earlier one, and the silent uninstall with the
installed launcher running, which removes only what the installation's list names. The installer
of this version is signed with a code-signing certificate made for the test."""

import os
import shutil
import stat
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
FILE_LIST = "kelvarine-agent-files.txt"
# The earlier version the tests install first: it ships files that this one no longer does.
EARLIER_VERSION = "0.9.0"
EARLIER_ONLY = ["app/src/removed.js", "app/old/gone.js"]
# The stand-in agent records its starts in its working folder, the installation's app folder: a
# file written at run time and not installed, which the uninstaller leaves, and its folder with it.
AGENT_RECORD = "app/starts.txt"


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
            cls.signer = TestSigner(root / "signer")
            cls.setup = buildInstaller(root / "current", VERSION, signer=cls.signer)
            # The launcher as the installer holds it: signed in the installation folder it was made from.
            cls.launcherBytes = (root / "current" / "dist" / "Kelvarine Agent" / "launcher.exe").read_bytes()
            cls.earlierSetup = buildInstaller(root / "earlier", EARLIER_VERSION, EARLIER_ONLY)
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
        # Each test starts from a fresh installation in the default folder.
        self.installed = self.wine.unix(self.installDir)
        shutil.rmtree(self.installed, ignore_errors=True)
        self.wine.run("reg", "delete", UNINSTALL_KEY, "/f")
        self.install("/S")

    def test_the_installer_and_what_it_installs_are_signed(self):
        for program in [self.setup, self.installed / "launcher.exe", self.installed / "uninstall.exe"]:
            with self.subTest(program.name):
                self.assertTrue(self.signer.verifies(program))
        self.assertFalse(self.signer.verifies(self.earlierSetup), "an installer made without a certificate")

    def install(self, *options, setup=None):
        rc, _ = self.wine.run(str(setup or self.setup), *options)
        self.assertEqual(rc, 0, "the silent install failed")

    def startLauncher(self, *options, setup=None):
        """Installs with /RUN and waits for the launcher to run its agent, the stand-in node.exe."""
        self.install("/S", "/RUN", *options, setup=setup)
        self.assertTrue(eventually(lambda: self.wine.processes("launcher.exe")), "/RUN started no launcher")
        self.assertTrue(eventually(lambda: self.wine.processes("node.exe")), "the launcher started no agent")

    def uninstall(self, installDir: str):
        """Runs the silent uninstall and waits for it: the uninstaller copies itself away, starts
        the copy with _?=<folder> and returns at once."""
        rc, _ = self.wine.run(installDir + r"\uninstall.exe", "/S")
        self.assertEqual(rc, 0)
        self.assertTrue(eventually(lambda: not self.wine.processes("_?=")), "the uninstaller does not end")

    def assertListNamesAllInstalled(self, installed: Path):
        """The installation's list names each file and folder the installer put there, no more."""
        listed = (installed / FILE_LIST).read_text(encoding="utf-16").splitlines()
        names = [name.replace("/", "\\") + ("\\" if (installed / name).is_dir() else "")
                 for name in tree(installed) if name != AGENT_RECORD]
        self.assertEqual(sorted(listed), sorted(names))

    def assertUninstalled(self, installed: Path):
        """Nothing that the installer put there is left: the folder is gone, or holds only what the
        stand-in agent wrote at run time."""
        left = tree(installed) if installed.exists() else []
        self.assertIn(left, [[], ["app", AGENT_RECORD]])

    def tearDown(self):
        for pid in self.wine.processes("launcher.exe") + self.wine.processes("node.exe"):
            os.kill(pid, 9)

    def test_silent_install_lays_out_the_installation_and_its_shortcut(self):
        for name in ["launcher.exe", "node/node.exe", "ffmpeg/ffmpeg.exe", "app/package.json",
                     "app/src/server.js", "app/src/grüße.js", "uninstall.exe", FILE_LIST]:
            self.assertTrue((self.installed / name).is_file(), name)
        self.assertListNamesAllInstalled(self.installed)
        self.assertEqual((self.installed / "launcher.exe").read_bytes(), self.launcherBytes)
        target = shortcutTarget(self.shortcut.read_bytes())
        self.assertEqual(target.lower(), (self.installDir + r"\launcher.exe").lower())
        self.assertTrue(self.wine.unix(target).is_file())
        # Without /RUN a silent install starts nothing.
        time.sleep(1)
        self.assertEqual(self.wine.processes("launcher.exe"), [])

    def test_an_install_over_an_earlier_version_ends_its_launcher_and_removes_what_it_no_longer_ships(self):
        self.startLauncher(setup=self.earlierSetup)
        for name in EARLIER_ONLY:
            self.assertTrue((self.installed / name).is_file(), name)
        mine = self.installed / "app" / "src" / "mine.js"
        mine.write_text("// the user's")
        self.install("/S")
        self.assertEqual(self.wine.processes("launcher.exe"), [])
        self.assertEqual(self.wine.processes("node.exe"), [])
        self.assertFalse((self.installed / "app" / "src" / "removed.js").exists())
        self.assertFalse((self.installed / "app" / "old").exists())
        self.assertEqual((self.installed / "launcher.exe").read_bytes(), self.launcherBytes)
        self.assertEqual(mine.read_text(), "// the user's")
        mine.unlink()
        self.assertListNamesAllInstalled(self.installed)
        self.assertEqual(self.wine.values(UNINSTALL_KEY)["DisplayVersion"], VERSION)

    def test_an_install_over_an_installation_that_kept_no_list_replaces_it_in_place(self):
        # What an installer that kept no list left: the same folder without the list, with files
        # of its version, and files of the user's beside them, also in its folders.
        (self.installed / FILE_LIST).unlink()
        (self.installed / "node" / "node.exe").write_bytes(b"MZ an earlier node")
        (self.installed / "app" / "src" / "removed.js").write_text("// of an earlier version")
        (self.installed / "node" / "own.txt").write_text("the user's")
        (self.installed / "notes.txt").write_text("mine")
        self.install("/S")
        self.assertEqual((self.installed / "node" / "node.exe").read_bytes(), STAND_IN.read_bytes())
        self.assertFalse((self.installed / "Kelvarine Agent").exists())
        # Only the programs it can name go: no folder is removed whole.
        for name, content in [("notes.txt", "mine"), ("node/own.txt", "the user's"),
                              ("app/src/removed.js", "// of an earlier version")]:
            self.assertEqual((self.installed / name).read_text(), content, name)
            (self.installed / name).unlink()
        self.assertListNamesAllInstalled(self.installed)

    def test_the_chosen_folder_takes_the_installation_or_holds_it_in_a_folder_of_its_own(self):
        # Each case lays out the chosen folder (files relative to it, with their content) and says
        # where the installation goes in it. Each is outside the profile and so gets an owner and an
        # access list of its own. Wine keeps neither: it ignores the owner and maps the access list
        # to the folder's mode bits, so what shows here is that setting them succeeds and that the
        # other users may no longer write to the empty folder, which anyone could write to before.
        cases = [
            ("a new folder", None, ""),
            ("an empty folder", {}, ""),
            ("the user's files", {"node/own.txt": "the user's node", "notes.txt": "mine"}, "Kelvarine Agent"),
            ("a launcher that is not registered", {"launcher.exe": "MZ someone's", "uninstall.exe": "MZ",
                                                   "node/node.exe": "MZ someone's"}, "Kelvarine Agent"),
        ]
        self.addCleanup(shutil.rmtree, self.wine.unix(r"C:\chosen"), ignore_errors=True)
        for name, files, inside in cases:
            with self.subTest(name):
                chosen = "C:\\chosen\\" + name.replace(" ", "-").replace("'", "")
                chosenDir = self.wine.unix(chosen)
                if files is not None:
                    chosenDir.mkdir(parents=True)
                if files == {}:
                    chosenDir.chmod(0o777)
                for file, text in (files or {}).items():
                    (chosenDir / file).parent.mkdir(parents=True, exist_ok=True)
                    (chosenDir / file).write_text(text)
                installDir = chosen + ("\\" + inside if inside else "")
                installed = self.wine.unix(installDir)
                launcher = installDir + r"\launcher.exe"

                # The launcher registers itself to start at logon on its first run only.
                (self.dataDir / "launcher.json").unlink(missing_ok=True)
                self.startLauncher(f"/D={chosen}")
                self.assertEqual((installed / "launcher.exe").read_bytes(), self.launcherBytes)
                self.assertEqual(installed.stat().st_mode & stat.S_IWOTH, 0, "others may write to the folder")
                self.assertListNamesAllInstalled(installed)
                self.assertEqual(self.wine.values(UNINSTALL_KEY)["InstallLocation"], installDir)
                self.assertEqual(shortcutTarget(self.shortcut.read_bytes()).lower(), launcher.lower())
                self.assertTrue(eventually(lambda: (self.wine.values(RUN_KEY) or {}).get(AUTOSTART, "").lower()
                                           == f'"{launcher}"'.lower()), "no autostart of the installed launcher")
                for file, text in (files or {}).items():
                    self.assertEqual((chosenDir / file).read_text(), text, file)

                self.uninstall(installDir)
                self.assertUninstalled(installed)
                self.assertIsNone(self.wine.values(UNINSTALL_KEY))
                self.assertNotIn(AUTOSTART, self.wine.values(RUN_KEY) or {})
                self.assertEqual(self.wine.processes("launcher.exe"), [])
                for file, text in (files or {}).items():
                    self.assertEqual((chosenDir / file).read_text(), text, file)

    def test_a_folder_whose_kelvarine_agent_folder_holds_other_files_is_refused(self):
        chosen = self.wine.unix(r"C:\taken")
        self.addCleanup(shutil.rmtree, chosen)
        theirs = chosen / "Kelvarine Agent" / "theirs.txt"
        theirs.parent.mkdir(parents=True)
        theirs.write_text("someone's")
        (chosen / "notes.txt").write_text("mine")
        rc, _ = self.wine.run(str(self.setup), "/S", r"/D=C:\taken")
        self.assertEqual(rc, 2)
        self.assertEqual(tree(chosen), ["Kelvarine Agent", "Kelvarine Agent/theirs.txt", "notes.txt"])
        self.assertEqual(self.wine.values(UNINSTALL_KEY)["InstallLocation"], self.installDir)

    def test_a_folder_whose_owner_and_access_cannot_be_set_is_refused(self):
        # An empty folder outside the profile that may not be changed, and a new folder in it,
        # which cannot be made: Wine cannot set the mode bits of a folder with the immutable
        # attribute, as Windows refuses to change a folder that another user owns and has not
        # opened to this one. Nothing is installed, and no uninstall key is written.
        self.wine.run("reg", "delete", UNINSTALL_KEY, "/f")
        locked = self.wine.unix(r"C:\locked")
        locked.mkdir()
        self.addCleanup(locked.rmdir)
        if subprocess.run(["chattr", "+i", locked], capture_output=True).returncode != 0:
            self.skipTest("the immutable attribute cannot be set here")
        self.addCleanup(subprocess.run, ["chattr", "-i", locked], check=True)
        for chosen in [r"C:\locked", r"C:\locked\agent"]:
            with self.subTest(chosen):
                rc, _ = self.wine.run(str(self.setup), "/S", f"/D={chosen}")
                self.assertEqual(rc, 2)
                self.assertEqual(tree(locked), [])
                self.assertIsNone(self.wine.values(UNINSTALL_KEY))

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

        self.uninstall(self.installDir)
        self.assertUninstalled(self.installed)
        self.assertIsNone(self.wine.values(UNINSTALL_KEY))
        self.assertNotIn(AUTOSTART, self.wine.values(RUN_KEY) or {})
        self.assertEqual(self.wine.processes("launcher.exe"), [])
        self.assertEqual(self.wine.processes("node.exe"), [])
        self.assertFalse(self.shortcut.exists())
        self.assertEqual(keep.read_text(), "the user's")
        self.assertTrue((self.dataDir / "logs" / "launcher.log").is_file())

    def test_uninstall_removes_only_what_is_its_own(self):
        # Files of the user's in the installation folder and in a folder of the installation, a
        # list entry that leads out of the folder, and another launcher (a portable one)
        # registered to start at logon.
        (self.installed / "notes.txt").write_text("mine")
        (self.installed / "app" / "src" / "mine.js").write_text("// mine")
        beside = self.installed.parent / "beside.txt"
        beside.write_text("not the installation's")
        self.addCleanup(beside.unlink)
        with open(self.installed / FILE_LIST, "a", encoding="utf-16-le", newline="\r\n") as listed:
            listed.write("..\\beside.txt\n")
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
        self.assertEqual(tree(self.installed), ["app", "app/src", "app/src/mine.js", "notes.txt", "uninstall.exe"])
        self.assertEqual(beside.read_text(), "not the installation's")
        self.assertIsNone(self.wine.values(UNINSTALL_KEY))
        self.assertEqual(self.wine.values(RUN_KEY).get(AUTOSTART), r'"C:\portable\launcher.exe"')
        shutil.rmtree(self.installed / "app")
        (self.installed / "notes.txt").unlink()

    def test_uninstall_never_deletes_behind_a_link_in_the_installation(self):
        # A folder of the installation swapped for a link to another folder that holds files of
        # the same names: nothing there is deleted. Wine shows a Linux symbolic link as a reparse
        # point, as Windows shows a junction.
        elsewhere = self.wine.unix(r"C:\elsewhere")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        shutil.move(self.installed / "app" / "src", elsewhere)
        theirs = {file: (elsewhere / file).read_bytes() for file in tree(elsewhere)}
        self.assertIn("server.js", theirs)
        (self.installed / "app" / "src").symlink_to(elsewhere, target_is_directory=True)
        self.uninstall(self.installDir)
        self.assertEqual({file: (elsewhere / file).read_bytes() for file in tree(elsewhere)}, theirs)


class installerScriptTest(unittest.TestCase):
    """scripts/windows_installer.sh refuses a folder with a name that Windows does not allow."""

    def test_a_name_that_windows_does_not_allow_is_named_and_nothing_is_written(self):
        for name in ["a:b.js", "back\\slash.js", "ends with a dot.", "star*.js"]:
            with self.subTest(name), tempfile.TemporaryDirectory(dir=SCRATCH) as scratch:
                dist = Path(scratch) / "dist"
                (dist / "app").mkdir(parents=True)
                shutil.copy(LAUNCHER, dist / "launcher.exe")
                (dist / "app" / name).write_text("// the agent's")
                done = subprocess.run([ROOT / "scripts" / "windows_installer.sh", "--dist", dist, "--version",
                                       VERSION, "--out", Path(scratch) / "out"], capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"app/{name}: a name that Windows does not allow", done.stderr)
                self.assertEqual(list((Path(scratch) / "out").iterdir()), [])


def tree(folder: Path):
    return sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*"))


class TestSigner:
    """A code-signing certificate made for the test under a root of its own, in a PKCS#12 file
    with a password that holds a blank and a dollar sign."""

    PASSWORD = "test pass$word"

    def __init__(self, folder: Path):
        folder.mkdir(parents=True)
        self.root = folder / "root.pem"
        self.pkcs12 = folder / "signer.p12"
        (folder / "leaf.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                         "extendedKeyUsage=codeSigning\n")

        def openssl(*args):
            subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True, timeout=60)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.pem",
                "-days", "2", "-subj", "/CN=Kelvarine Test Root")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr", "-subj",
                "/CN=Kelvarine Test Publisher")
        openssl("x509", "-req", "-in", "leaf.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial",
                "-out", "leaf.pem", "-days", "1", "-extfile", "leaf.ext")
        openssl("pkcs12", "-export", "-inkey", "leaf.key", "-in", "leaf.pem", "-out", "signer.p12", "-passout",
                "pass:" + self.PASSWORD)

    def environment(self):
        return {**os.environ, "KLV_SIGN_PKCS12": str(self.pkcs12), "KLV_SIGN_PASSWORD": self.PASSWORD}

    def verifies(self, program: Path) -> bool:
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", str(self.root), "-in", str(program)],
                              capture_output=True, text=True, timeout=60)
        return done.returncode == 0 and "Signature verification: ok" in done.stdout


def buildInstaller(root: Path, version: str, extra=(), signer=None) -> Path:
    """Lays out an installation with stand-ins for Node.js and ffmpeg, an app with a name that is
    not ASCII and the extra app files given, and builds its installer."""
    node = root / "node"
    ffmpeg = root / "ffmpeg"
    app = root / "app"
    for folder in [node, ffmpeg, app / "src"]:
        folder.mkdir(parents=True)
    shutil.copy(STAND_IN, node / "node.exe")
    shutil.copy(STAND_IN, ffmpeg / "ffmpeg.exe")
    (app / "package.json").write_text('{"name": "agent", "version": "1.0.0"}')
    (app / "src" / "server.js").write_text("// the agent")
    (app / "src" / "grüße.js").write_text("// greetings")
    for name in extra:
        file = root / name
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text(f"// {name}")
    dist = root / "dist" / "Kelvarine Agent"
    subprocess.run([ROOT / "scripts" / "windows_dist.sh", "--launcher", LAUNCHER, "--node", node,
                    "--ffmpeg", ffmpeg, "--app", app, "--out", dist], check=True, timeout=120)
    done = subprocess.run([ROOT / "scripts" / "windows_installer.sh", "--dist", dist, "--version", version,
                           "--out", root / "dist"], check=True, timeout=300, capture_output=True, text=True,
                          env=signer.environment() if signer else None)
    if signer and signer.PASSWORD in done.stdout + done.stderr:
        raise AssertionError("the signing password shows in the installer script's output")
    return root / "dist" / f"KelvarineAgentSetup-{version}.exe"


if __name__ == "__main__":
    unittest.main()
