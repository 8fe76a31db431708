#!/bin/sh
# Ends every Wine process of the test prefix: end_wine.sh <prefix>
# wineserver -k ends the processes that the server knows. A process that Wine was starting while
# its creator was killed (a console host, now and then) never reaches the server and waits for it
# for good; it is found by the prefix in its environment.
WINEPREFIX="$1" /usr/lib/wine/wineserver -k
for environ in /proc/[0-9]*/environ; do
  if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qx "WINEPREFIX=$1"; then
    pid=${environ#/proc/}
    kill -9 "${pid%/environ}" 2>/dev/null
  fi
done
exit 0
