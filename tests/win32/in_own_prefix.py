"""Runs a Windows test program under Wine in a Wine prefix of its own, copied from the tests'
prepared one: for a test that changes what the prefix holds for every program in it (the user's
registry, say) while other tests run in the prepared prefix beside it.

    in_own_prefix.py <prepared prefix> <own prefix> <program> [arguments]

Prints the program's output and exits with its exit code; the own prefix is removed."""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

WINE = os.environ.get("KLV_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("KLV_WINESERVER", "/usr/lib/wine/wineserver")
PROGRAM_TIMEOUT = 240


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
    """A copy of the prepared prefix, for one test program. Copying takes a second or two;
    wineboot --init takes ten or more. `environment` adds to the programs' environment."""

    def __init__(self, prepared: Path, folder: Path, **environment):
        self.folder = folder
        self.env = dict(os.environ, WINEPREFIX=str(folder), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", **environment)
        self.remove()
        copyPrefix(prepared, folder)

    def quietly(self, *command, check=False):
        # Wine's system processes outlive the command and would keep a pipe open: no pipes.
        subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=check)

    def run(self, command, timeout: int) -> int:
        """Runs the program, then prints its output; gives its exit code."""
        with tempfile.TemporaryFile() as output:
            try:
                code = subprocess.run([WINE, *command], env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=output, stderr=subprocess.STDOUT, timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                print(f"{Path(sys.argv[0]).name}: the program ran longer than {timeout} s", flush=True)
                code = 1
            output.seek(0)
            sys.stdout.buffer.write(output.read())
            sys.stdout.flush()
        return code

    def remove(self):
        if not self.folder.exists():
            return
        self.quietly(WINESERVER, "-k")
        self.quietly(WINESERVER, "-w")
        shutil.rmtree(self.folder)


def main(prepared: str, own: str, *command: str) -> int:
    prefix = ownPrefix(Path(prepared), Path(own))
    try:
        return prefix.run(command, PROGRAM_TIMEOUT)
    finally:
        prefix.remove()


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
