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

from on_virtual_desktop import copyPrefix

WINE = os.environ.get("KLV_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("KLV_WINESERVER", "/usr/lib/wine/wineserver")
PROGRAM_TIMEOUT = 240


def quietly(env, *command):
    # Wine's system processes outlive the command and would keep a pipe open: no pipes.
    subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def remove(folder: Path, env):
    if not folder.exists():
        return
    quietly(env, WINESERVER, "-k")
    quietly(env, WINESERVER, "-w")
    shutil.rmtree(folder)


def main(prepared: str, own: str, *command: str) -> int:
    folder = Path(own)
    env = dict(os.environ, WINEPREFIX=str(folder), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    remove(folder, env)
    copyPrefix(Path(prepared), folder)
    try:
        with tempfile.TemporaryFile() as output:
            try:
                code = subprocess.run([WINE, *command], env=env, stdin=subprocess.DEVNULL, stdout=output,
                                      stderr=subprocess.STDOUT, timeout=PROGRAM_TIMEOUT).returncode
            except subprocess.TimeoutExpired:
                print(f"in_own_prefix: the program ran longer than {PROGRAM_TIMEOUT} s", flush=True)
                code = 1
            output.seek(0)
            sys.stdout.buffer.write(output.read())
            sys.stdout.flush()
        return code
    finally:
        remove(folder, env)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
