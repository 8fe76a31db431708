#!/usr/bin/env bash
# Builds the per-user Windows installer from a folder that windows_dist.sh laid out:
#
#   windows_installer.sh --dist <installation folder> --version <launcher version> --out <folder>
#
# writes <folder>/KelvarineAgentSetup-<version>.exe with NSIS (installer/windows_installer.nsi).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  echo "usage: $0 --dist <installation folder> --version <launcher version> --out <folder>" >&2
  exit 2
}

dist="" version="" out=""
while [ $# -gt 0 ]; do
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
setup="$(cd "$out" && pwd)/KelvarineAgentSetup-$version.exe"
# makensis writes the installer in place; a failed run must not leave one that looks finished.
partial="$setup.partial"
trap 'rm -f "$partial"' EXIT
makensis -V2 -NOCD \
  "-DDIST=$(cd "$dist" && pwd)" \
  "-DVERSION=$version" \
  "-DVERSION_NUMBERS=$version_numbers" \
  "-DICON=$root/launcher/resources/tray_icon.ico" \
  "-DOUTFILE=$partial" \
  "$root/installer/windows_installer.nsi"
mv "$partial" "$setup"
echo "windows-installer: wrote $setup"
