#!/bin/sh
# with_small_disk.sh <folder> <size> <command...>
# Runs the command in a mount namespace of its own in which <folder> is a fresh tmpfs of <size>
# (as mount's size= takes it), and tells it the folder in KLV_SMALL_DISK. The command and every
# process it starts, Wine's server too when it starts there, see the small file system; nothing
# outside does. As root a mount namespace is enough; otherwise an unprivileged user namespace
# may allow one. Where neither can be made, the command runs without the small file system and
# KLV_NO_SMALL_DISK says why, so that the tests that need it skip.
set -eu
folder=$1
size=$2
shift 2
mkdir -p "$folder"
mounted='mount -t tmpfs -o "size=$1" tmpfs "$0" || exit 125; export KLV_SMALL_DISK="$0"; shift; exec "$@"'
for namespace in "--mount" "--user --map-root-user --mount"; do
  # shellcheck disable=SC2086 # the options are words of their own
  if unshare $namespace --propagation private -- /bin/sh -c 'mount -t tmpfs tmpfs "$0"' "$folder" 2>/dev/null; then
    # shellcheck disable=SC2086
    exec unshare $namespace --propagation private -- /bin/sh -c "$mounted" "$folder" "$size" "$@"
  fi
done
KLV_NO_SMALL_DISK="no mount namespace with a tmpfs can be made here (neither root nor unprivileged user namespaces)" \
  exec "$@"
