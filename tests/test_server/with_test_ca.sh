#!/bin/sh
# with_test_ca.sh <bundle> <command...>
# Runs the command in a private mount namespace in which the system's CA bundle is the given
# one (the system's certificates and the test CA). Wine's certificate checks trust that file,
# which a Wine process reads when it starts, and not what is added to the prefix's store. Nothing
# outside the command sees the change. Needs root, as CI has.
set -eu
bundle=$1
shift
exec unshare --mount --propagation private -- /bin/sh -c \
  'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$bundle" "$@"
