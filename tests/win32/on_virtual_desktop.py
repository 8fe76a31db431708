"""Runs a Windows test program under Wine on a desktop of its own, one with a taskbar and a
notification area: a virtual X display (Xvfb, on a display number it picks free itself) and a
Wine prefix of its own, copied from the tests' prepared one, whose explorer shows the virtual
desktop "shell" (Wine gives that desktop its taskbar). The shared prefix runs Wine's headless
driver, which has no taskbar; a prefix of its own also keeps this desktop apart from other tests'.

    on_virtual_desktop.py <prepared prefix> <own prefix> <program> [arguments]

Prints the program's output and exits with its exit code."""

import os
import select
import subprocess
import sys
from pathlib import Path

from in_own_prefix import WINE, WINESERVER, ownPrefix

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


def desktopPrefix(prepared: Path, folder: Path, display: str) -> ownPrefix:
    """A prefix of its own, set up for the virtual desktop on the display."""
    prefix = ownPrefix(prepared, folder, DISPLAY=display)
    registry = folder / "virtual-desktop.reg"
    registry.write_text(DESKTOP_REGISTRY, encoding="utf-16")
    prefix.quietly(WINE, "reg", "import", str(registry), check=True)
    # The desktop is chosen when the prefix's first program starts: the next start, the test's,
    # comes after this server and what it started have ended.
    prefix.quietly(WINESERVER, "-w", check=True)
    return prefix


def main(prepared: str, own: str, *command: str) -> int:
    display = virtualDisplay()
    try:
        prefix = desktopPrefix(Path(prepared), Path(own), display.name)
        try:
            return prefix.run(command, PROGRAM_TIMEOUT)
        finally:
            prefix.remove()
    finally:
        display.close()


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
