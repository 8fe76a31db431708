#!/usr/bin/env bash
# Builds the per-user Windows installer from a folder that windows_dist.sh laid out:
#
#   windows_installer.sh --dist <installation folder> --version <launcher version> --out <folder>
#                        [--demo]
#
# writes <folder>/KelvarineAgentSetup-<version>.exe with NSIS (installer/windows_installer.nsi);
# with --demo, for a build without update settings, KelvarineAgentSetup-<version>-demo.exe.
#
# With the publisher's code-signing certificate, launcher.exe (in the installation folder, in
# place), the uninstaller and the installer are signed (Authenticode, SHA-256, osslsigncode). The
# certificate comes from the environment only, never from arguments, so that no command line or
# log shows the password:
#   KLV_SIGN_PKCS12         the PKCS#12 file with the certificate and its private key
#   KLV_SIGN_PASSWORD       its password (may be empty)
#   KLV_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server, optional: signatures then stay valid
#                           after the certificate expires
# The files it packs and the list of them that the installation keeps (by which the uninstaller,
# and the next installer, remove exactly those) come from one walk through the folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  echo "usage: $0 --dist <installation folder> --version <launcher version> --out <folder> [--demo]" >&2
  exit 2
}

dist="" version="" out="" name_end=""
while [ $# -gt 0 ]; do
  if [ "$1" = --demo ]; then
    name_end="-demo"
    shift
    continue
  fi
  [ $# -ge 2 ] || usage
  case "$1" in
    --dist) dist="$2" ;;
    --version) version="$2" ;;
    --out) out="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$dist" ] && [ -n "$out" ] || usage

if [ ! -f "$dist/launcher.exe" ]; then
  echo "windows-installer: $dist is not a laid-out installation folder (make windows-dist)" >&2
  exit 1
fi

# The version goes into the installer's name and into NSIS strings, where "$" and quotes would
# be read as script.
if [[ ! "$version" =~ ^[0-9A-Za-z.+-]+$ ]]; then
  echo "windows-installer: version \"$version\" holds characters other than letters, digits," \
    "'.', '+' and '-'" >&2
  exit 1
fi

# The version resource takes four numbers: the leading numbers of the version, padded with
# zeros, as the launcher's own resource has them.
if [[ ! "$version" =~ ^([0-9]+)(\.([0-9]+))?(\.([0-9]+))?(\.([0-9]+))? ]]; then
  echo "windows-installer: version \"$version\" does not begin with a number" >&2
  exit 1
fi
numbers=()
for group in 1 3 5 7; do
  number="${BASH_REMATCH[$group]:-0}"
  if [ "$((10#$number))" -gt 65535 ]; then
    echo "windows-installer: version $version: $number is too large for the version resource" >&2
    exit 1
  fi
  numbers+=("$((10#$number))")
done
version_numbers="$(IFS=.; echo "${numbers[*]}")"

mkdir -p "$out"
setup="$(cd "$out" && pwd)/KelvarineAgentSetup-$version$name_end.exe"
# makensis writes the installer in place; a failed run must not leave one that looks finished.
partial="$setup.partial"
generated="$(mktemp -d)"
trap 'rm -f "$partial"; rm -rf "$generated"' EXIT

# Every version names its list the same: an installer finds an earlier version's list by it.
list_name="kelvarine-agent-files.txt"

# From one walk through the folder: installed_files.nsh, whose macro INSTALL_FILES makes each
# folder and packs each file, and the list of them that the installation keeps.
python3 - "$(cd "$dist" && pwd)" "$generated" "$list_name" <<'EOF'
import os
import re
import sys
from pathlib import Path

dist, generated, listName = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]

# A name that Windows refuses cannot be installed; a backslash in it would split it in two.
refused = re.compile(r'[\\<>:"|?*\x00-\x1f]|[. ]$')


def nsis(text):
    return text.replace("$", "$$")


def windows(path):
    return "\\".join(path.parts)


# Each folder with its files, the installation folder first, each folder before those in it.
folders = []
for top, subfolders, names in os.walk(dist, followlinks=True):
    subfolders.sort()
    here = Path(top).relative_to(dist)
    for name in (here.name, *names) if here.parts else names:
        if refused.search(name):
            sys.exit(f"windows-installer: {here / name}: a name that Windows does not allow")
    folders.append((here, [here / name for name in sorted(names)]))
files = [file for _, inFolder in folders for file in inFolder]

# makensis takes a packed file's own path as it is, without the escapes of the script's strings,
# and through the locale: each file is packed through a link with a plain name, and its name in
# the installation is a string of the script. The list goes first, so that an install cut short
# leaves a list of all it may have put there. SetOutPath makes each folder, an empty one too.
links = generated / "files"
links.mkdir()
lines = ["; Made by scripts/windows_installer.sh.", "!macro INSTALL_FILES", '  SetOutPath "$INSTDIR"',
         f'  File "/oname={listName}" "{links / "list"}"']
for folder, inFolder in folders:
    if folder.parts:
        lines.append(f'  SetOutPath "$INSTDIR\\{nsis(windows(folder))}"')
    for file in inFolder:
        link = links / str(len(lines))
        link.symlink_to(dist / file)
        lines.append(f'  File "/oname={nsis(file.name)}" "{link}"')
lines += ['  SetOutPath "$INSTDIR"', "!macroend", ""]
(generated / "installed_files.nsh").write_text("\n".join(lines), encoding="utf-8-sig")

# The files (the uninstaller and the list itself among them), then the folders with a trailing
# backslash, deepest first: a folder is reached only once all that the installer put in it is gone.
subfolders = sorted((folder for folder, _ in folders if folder.parts), key=lambda f: (-len(f.parts), f))
entries = [windows(f) for f in [*files, Path("uninstall.exe"), Path(listName)]]
entries += [windows(folder) + "\\" for folder in subfolders]
# UTF-16 with its byte order mark, as the installer reads it (FileReadUTF16LE).
with open(links / "list", "w", encoding="utf-16-le", newline="\r\n") as out:
    out.write("\ufeff" + "".join(entry + "\n" for entry in entries))
EOF

# The signing command for each file, with the password in a file of the owner's only.
sign_define=()
if [ -n "${KLV_SIGN_PKCS12:-}" ]; then
  if [ ! -r "$KLV_SIGN_PKCS12" ]; then
    echo "windows-installer: KLV_SIGN_PKCS12: no readable file $KLV_SIGN_PKCS12" >&2
    exit 1
  fi
  command -v osslsigncode >/dev/null || { echo "windows-installer: no osslsigncode (scripts/bootstrap.sh installs it)" >&2; exit 1; }
  (umask 077 && printf '%s' "${KLV_SIGN_PASSWORD:-}" >"$generated/password")
  timestamp=""
  [ -z "${KLV_SIGN_TIMESTAMP_URL:-}" ] || timestamp="-ts $(printf '%q' "$KLV_SIGN_TIMESTAMP_URL")"
  cat >"$generated/sign.sh" <<SIGN
#!/usr/bin/env bash
# Signs the file in place; made by windows_installer.sh for one run.
set -euo pipefail
osslsigncode sign -pkcs12 $(printf '%q' "$KLV_SIGN_PKCS12") -readpass $(printf '%q' "$generated/password") \
  -n "Kelvarine Agent" -h sha256 $timestamp -in "\$1" -out "\$1.signed" >/dev/null
mv -f "\$1.signed" "\$1"
SIGN
  chmod 700 "$generated/sign.sh"
  "$generated/sign.sh" "$dist/launcher.exe" || { echo "windows-installer: signing $dist/launcher.exe failed" >&2; exit 1; }
  sign_define=("-DSIGN_COMMAND=$generated/sign.sh")
fi

makensis -V2 -NOCD "${sign_define[@]}" \
  "-DFILES=$generated/installed_files.nsh" \
  "-DFILE_LIST=$list_name" \
  "-DVERSION=$version" \
  "-DVERSION_NUMBERS=$version_numbers" \
  "-DICON=$root/launcher/resources/tray_icon.ico" \
  "-DOUTFILE=$partial" \
  "$root/installer/windows_installer.nsi"
mv "$partial" "$setup"
echo "windows-installer: wrote $setup"
