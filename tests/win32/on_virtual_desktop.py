"""Runs a Windows test program under Wine on a desktop of its own, one with a taskbar and a
notification area: a virtual X display (Xvfb, on a display number it picks free itself) and a
Wine prefix of its own, copied from the tests' prepared one, whose explorer shows the virtual
desktop "shell" (Wine gives that desktop its taskbar). The shared prefix runs Wine's headless
driver, which has no taskbar; a prefix of its own also keeps this desktop apart from other tests'.

    on_virtual_desktop.py <prepared prefix> <own prefix> <program> [arguments]

Prints the program's output and exits with its exit code."""

import os
import select
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

WINE = os.environ.get("KLV_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("KLV_WINESERVER", "/usr/lib/wine/wineserver")
SCREEN = "1024x768"
PROGRAM_TIMEOUT = 90

# The X driver in place of the headless one, and the virtual desktop that has the taskbar.
DESKTOP_REGISTRY = f"""Windows Registry Editor Version 5.00\r
\r
[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\r
"Graphics"=-\r
\r
[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r
"Desktop"="shell"\r
\r
[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r
"shell"="{SCREEN}"\r
"""


class virtualDisplay:
    """Xvfb on the first free display number, which it reports through a pipe."""

    def __init__(self):
        readable, writable = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writable), "-screen", "0", f"{SCREEN}x24", "-nolisten", "tcp"],
            pass_fds=(writable,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(writable)
        try:
            self.name = ":" + self.readNumber(readable)
        except Exception:
            self.close()
            raise
        finally:
            os.close(readable)

    def readNumber(self, readable) -> str:
        text = b""
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([readable], [], [], 10)
            chunk = os.read(readable, 16) if ready else b""
            if not chunk:
                raise RuntimeError(f"Xvfb reported no display number (exit code {self.process.poll()})")
            text += chunk
        return text.decode().strip()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def copyPrefix(prepared: Path, folder: Path):
    """Copies the prefix without the users' temporary folders: the other tests, running beside
    this one, make and remove their own folders there while the copy runs. The copy's
    temporary folders are there, empty."""
    def temporary(parent, names):
        return ["Temp"] if Path(parent).parent.name == "users" else []
    shutil.copytree(prepared, folder, symlinks=True, ignore=temporary)
    for user in (folder / "drive_c" / "users").iterdir():
        if user.is_dir() and not user.is_symlink():
            (user / "Temp").mkdir(exist_ok=True)


class ownPrefix:
    """A copy of the prepared prefix, set up for the virtual desktop. Copying takes a second or
    two; wineboot --init takes ten or more."""

    def __init__(self, prepared: Path, folder: Path, display: str):
        self.folder = folder
        self.env = dict(os.environ, WINEPREFIX=str(folder), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display)
        self.remove()
        copyPrefix(prepared, folder)
        registry = folder / "virtual-desktop.reg"
        registry.write_text(DESKTOP_REGISTRY, encoding="utf-16")
        self.quietly(WINE, "reg", "import", str(registry))
        # The desktop is chosen when the prefix's first program starts: the next start, the
        # test's, comes after this server and what it started have ended.
        self.quietly(WINESERVER, "-w")

    def quietly(self, *command):
        # Wine's system processes outlive the command and would keep a pipe open: no pipes.
        subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)

    def run(self, command) -> int:
        with tempfile.TemporaryFile() as output:
            try:
                done = subprocess.run([WINE, *command], env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=output, stderr=subprocess.STDOUT, timeout=PROGRAM_TIMEOUT)
                code = done.returncode
            except subprocess.TimeoutExpired:
                print(f"on_virtual_desktop: the program ran longer than {PROGRAM_TIMEOUT} s", flush=True)
                code = 1
            output.seek(0)
            sys.stdout.buffer.write(output.read())
            sys.stdout.flush()
        return code

    def remove(self):
        if not self.folder.exists():
            return
        subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        shutil.rmtree(self.folder)


def main(prepared: str, own: str, *command: str) -> int:
    display = virtualDisplay()
    try:
        prefix = ownPrefix(Path(prepared), Path(own), display.name)
        try:
            return prefix.run(command)
        finally:
            prefix.remove()
    finally:
        display.close()


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
