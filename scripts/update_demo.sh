#!/usr/bin/env bash
# Shows the launcher updating its agent on this machine, from a throw-away signing key to the
# console answering with the new version:
#   1. a signing key made by klv-release in a temporary folder;
#   2. a launcher that trusts it and fetches its version list from a loopback HTTPS server,
#      built in build/update-demo;
#   3. an installation with the demo agent 1.0.0, run in a temporary home;
#   4. the demo agent 1.0.1 zipped, its version list signed, both served by the HTTPS server;
#   5. the update: chosen in the launcher's tray menu over a private session bus when the launcher
#      shows one there, otherwise the launcher's first check 120 s after its start;
#   6. the launcher ended by SIGINT; the logs are kept in build/update-demo/logs.
# Exits with 0 when the console answered with 1.0.1 from the new version's folder and the launcher
# ended with 0, with 1 and the reason when a step failed or a wait ran out.
# Usage: update_demo.sh (from make update-demo, after the host build made klv-release).
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$source_dir/build/update-demo"
release_tool="$source_dir/build/host/bin/klv-release"
test_server="$source_dir/tests/test_server/test_server.py"
port=8090
health_url="http://127.0.0.1:$port/health"
first_check_delay=120
# The update entry's label in each of the launcher's languages.
update_labels=("Nach Updates suchen" "Check for updates" "Rechercher des mises à jour"
  "Buscar actualizaciones" "Cerca aggiornamenti" "Zoeken naar updates")

work=""
launcher_pid=""
# Whether a wait fails as soon as the launcher ends: not once the demo has ended it.
watch_launcher=1
bus_pid=""
shown_lines=0

say() { printf '%s\n' "$*"; }
step() { printf '\n== %s\n' "$*"; }

# The launcher's log lines not shown yet, indented.
show_log() {
  local log="$work/data/Kelvarine/logs/launcher.log"
  [ -f "$log" ] || return 0
  local count
  count=$(wc -l <"$log")
  if [ "$count" -gt "$shown_lines" ]; then
    sed -n "$((shown_lines + 1)),${count}s/^/   launcher.log | /p" "$log"
    shown_lines=$count
  fi
}

fail() {
  show_log
  printf 'update-demo: %s\n' "$*" >&2
  exit 1
}

# Calls "$@" every half second until it succeeds; fails with the description after the limit.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local until=$((SECONDS + limit))
  until "$@"; do
    show_log
    if [ "$watch_launcher" = 1 ] && [ -n "$launcher_pid" ] && ! kill -0 "$launcher_pid" 2>/dev/null; then
      fail "the launcher ended while waiting for $what"
    fi
    [ "$SECONDS" -lt "$until" ] || fail "no $what within $limit s"
    sleep 0.5
  done
  show_log
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# The agent's version from its health answer, or nothing while it does not answer.
agent_version() {
  curl --silent --max-time 3 --noproxy '*' "$health_url" | sed -n 's/.*"Version" *: *"\([^"]*\)".*/\1/p'
}

agent_answers_with() { [ "$(agent_version)" = "$1" ]; }

log_has() { grep -qF -- "$1" "$work/data/Kelvarine/logs/launcher.log" 2>/dev/null; }

# Whether the launcher has switched to 1.0.1; a check that failed ends the demo at once.
updated() {
  if log_has "Update: "; then
    show_log
    fail "the launcher's update check failed (the log line above says why)"
  fi
  log_has "Update 1.0.0 → 1.0.1, Neustart"
}

# The pid in the launcher's line "Agent <version> gestartet (pid <n>)".
agent_pid() {
  sed -n "s/.* Agent $1 gestartet (pid \([0-9]*\)).*/\1/p" "$work/data/Kelvarine/logs/launcher.log" | tail -n 1
}

# Whether a process still runs from the installation or from an installed version: the agent
# outlives an ended launcher only until the launcher's guard has killed it.
installation_running() {
  local cmdline
  for cmdline in /proc/[0-9]*/cmdline; do
    # A process may end between the listing and the reading.
    if tr '\0' ' ' 2>/dev/null <"$cmdline" | grep -qF -e "$work/run/" -e "$work/data/"; then
      return 0
    fi
  done
  return 1
}

installation_ended() { ! installation_running; }

launcher_ended() { ! kill -0 "$launcher_pid" 2>/dev/null; }

clean_up() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$launcher_pid" ] && kill -0 "$launcher_pid" 2>/dev/null; then
    kill -INT "$launcher_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$launcher_pid" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then
    for _ in $(seq 50); do installation_running || break; sleep 0.2; done
    if [ -d "$work/data/Kelvarine/logs" ]; then
      rm -rf "$build_dir/logs"
      mkdir -p "$build_dir/logs"
      cp "$work/data/Kelvarine/logs/"*.log "$build_dir/logs/" 2>/dev/null || true
      say "The launcher's and the agent's logs: $build_dir/logs"
    fi
    if [ -f "$work/server/info.txt" ]; then
      /usr/bin/python3 "$test_server" stop "$work/server" >/dev/null || true
    fi
  fi
  [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
  [ -z "$work" ] || rm -rf "$work"
  exit "$status"
}

# The id of the update entry in the menu layout that dbus-send printed: the id is the last int32
# before the entry's label.
update_entry_id() {
  local labels
  labels=$(printf '%s\n' "${update_labels[@]}")
  awk -v labels="$labels" '
    BEGIN { n = split(labels, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    $1 == "int32" { id = $2 }
    $0 ~ /string "label"/ { label_next = 1; next }
    label_next {
      label_next = 0
      text = $0
      sub(/^[^"]*"/, "", text)
      sub(/"[^"]*$/, "", text)
      if (text in wanted) { print id; exit }
    }'
}

# Whether the launcher's menu appears on the private session bus within 10 s.
menu_appears() {
  local until=$((SECONDS + 10))
  until menu_shown; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.5
  done
}

menu_shown() {
  dbus-send --bus="$bus_address" --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$menu_name" 2>/dev/null | grep -q 'boolean true'
}

# Chooses the update entry of the launcher's menu; fails when the menu has none.
choose_update_entry() {
  local layout id
  layout=$(dbus-send --bus="$bus_address" --print-reply --dest="$menu_name" /MenuBar \
    com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:label) || fail "the menu's layout could not be read"
  id=$(update_entry_id <<<"$layout")
  [ -n "$id" ] || fail "the launcher's menu has no update entry"
  say "Choosing menu entry $id (the update entry) over the private session bus"
  dbus-send --bus="$bus_address" --print-reply --dest="$menu_name" /MenuBar com.canonical.dbusmenu.Event \
    "int32:$id" string:clicked variant:int32:0 uint32:0 >/dev/null || fail "the menu refused the click"
}

# The launcher's first check runs 120 s after its start; the countdown shows the wait.
wait_for_first_check() {
  local due=$((launcher_started + first_check_delay)) left tens last_said=-1
  while ! updated; do
    show_log
    launcher_ended && fail "the launcher ended while waiting for its first check"
    left=$((due - SECONDS))
    if [ "$left" -lt -60 ]; then
      fail "no update within 60 s after the first check was due"
    fi
    # Said at the start and then at each multiple of 10 s.
    tens=$(((left + 9) / 10))
    if [ "$left" -gt 0 ] && [ "$tens" -ne "$last_said" ]; then
      last_said=$tens
      say "   first check in $left s"
    fi
    sleep 0.5
  done
  show_log
}

trap clean_up EXIT
trap 'fail "interrupted"' INT TERM

for tool in node zip curl dbus-daemon dbus-send /usr/bin/python3 cmake; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap.sh installs it)"
done
[ -x "$release_tool" ] || fail "no klv-release at $release_tool (make host builds it)"
port_free || fail "port $port is taken: another agent runs on this machine (make run, or a test); end it first"

work=$(mktemp -d "${TMPDIR:-/tmp}/klv-update-demo.XXXXXX")
data="$work/data/Kelvarine"

step "1. A signing key for this run only"
public_key=$("$release_tool" keygen --private "$work/release.key") || fail "klv-release keygen failed"
say "Public key $public_key (the private one in $work/release.key)"

step "2. The loopback HTTPS server and a launcher that trusts the key"
/usr/bin/python3 "$test_server" start "$work/server" >/dev/null || fail "the HTTPS test server did not start"
https_port=$(sed -n 's/^https_port=//p' "$work/server/info.txt")
bundle=$(sed -n 's/^bundle=//p' "$work/server/info.txt")
server_root="$work/server/root"
base_url="https://localhost:$https_port/files"
say "HTTPS server on $base_url, its CA in $bundle"
list_url="$base_url/versions.json"
# The key changes with each run, so the build folder is configured anew.
cmake --preset host -B "$build_dir" -DLAUNCHER_UPDATE_PUBLIC_KEY="$public_key" \
  -DLAUNCHER_VERSION_LIST_URL="$list_url" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring $build_dir failed"; }
say "Building the launcher in $build_dir ..."
cmake --build "$build_dir" --target launcher >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "building the launcher failed"; }
say "Built $build_dir/bin/launcher for the list $list_url"

step "3. An installation with the demo agent 1.0.0, in a temporary home"
"$source_dir/scripts/lay_out_run.sh" "$work/run" "$build_dir/bin/launcher" || fail "laying out the installation failed"
mkdir -p "$work/home" "$work/bin"
mkdir -m 0700 "$work/runtime"
# The launcher opens the console on its first run; the demo notes that instead of opening a browser.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$work/opened.txt"
EOF
chmod +x "$work/bin/xdg-open"
say "Installation $work/run, data folder $data"

step "4. Publishing the demo agent 1.0.1"
mkdir -p "$work/publish/app"
cp -R "$source_dir/demo/agent/package.json" "$source_dir/demo/agent/src" "$work/publish/app/"
node -e '
  const fs = require("fs");
  const file = process.argv[1];
  const manifest = JSON.parse(fs.readFileSync(file, "utf8"));
  manifest.version = "1.0.1";
  fs.writeFileSync(file, JSON.stringify(manifest, null, 2) + "\n");
' "$work/publish/app/package.json" || fail "could not set the version in package.json"
(cd "$work/publish/app" && zip -q -r -X "$server_root/agent-1.0.1.zip" package.json src) || fail "zipping the agent failed"
"$release_tool" sign --private "$work/release.key" --zip "$server_root/agent-1.0.1.zip" --version 1.0.1 \
  --url "$base_url/agent-1.0.1.zip" --out "$server_root/versions.json" >/dev/null || fail "klv-release sign failed"
say "Signed $list_url; klv-release verify reads it back:"
"$release_tool" verify --public "$public_key" "$server_root/versions.json" | sed 's/^/   /' ||
  fail "klv-release verify refused the list"
say "Served: $list_url and $base_url/agent-1.0.1.zip ($(wc -c <"$server_root/agent-1.0.1.zip") bytes)"

step "5. The launcher, its agent and the update"
port_free || fail "port $port was taken while the launcher was built: another agent started on this machine"
bus_address="unix:path=$work/session-bus"
bus_pid=$(dbus-daemon --session --address="$bus_address" --fork --print-pid=1 --nopidfile) ||
  fail "the private session bus did not start"
launcher_started=$SECONDS
# cd: the launcher inherits no working folder inside the repository.
(cd "$work" && exec env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" DBUS_SESSION_BUS_ADDRESS="$bus_address" SSL_CERT_FILE="$bundle" \
  PATH="$work/bin:$PATH" "$work/run/launcher" </dev/null) &
launcher_pid=$!
menu_name="org.kde.StatusNotifierItem-$launcher_pid-1"
say "Launcher started (pid $launcher_pid)"
wait_for 30 "health answer with version 1.0.0" agent_answers_with 1.0.0
say "The console http://localhost:$port answers: version $(agent_version)"

if menu_appears; then
  choose_update_entry
else
  say "The launcher shows no tray menu on the session bus; waiting for its first check," \
    "$first_check_delay s after its start"
  wait_for_first_check
fi
wait_for 60 "update to 1.0.1 in launcher.log" updated
wait_for 60 "start of the agent 1.0.1" log_has "Agent 1.0.1 gestartet"
wait_for 30 "health answer with version 1.0.1" agent_answers_with 1.0.1
new_pid=$(agent_pid 1.0.1)
running_from=$(readlink "/proc/$new_pid/cwd") || fail "the agent 1.0.1 (pid $new_pid) is not running"
[ "$running_from" = "$data/app/1.0.1" ] || fail "the agent 1.0.1 runs from $running_from, not from $data/app/1.0.1"
say "The console http://localhost:$port answers: version $(agent_version)"
say "The agent runs from $running_from"
if [ -s "$work/opened.txt" ]; then
  say "(On its first run the launcher asked to open $(head -n 1 "$work/opened.txt") in the browser; the demo held that back.)"
fi

step "6. Ending the launcher with SIGINT"
kill -INT "$launcher_pid"
watch_launcher=0
wait_for 30 "end of the launcher" launcher_ended
launcher_code=0
wait "$launcher_pid" || launcher_code=$?
launcher_pid=""
[ "$launcher_code" -eq 0 ] || fail "the launcher ended with exit code $launcher_code"
wait_for 10 "end of the agent" installation_ended
wait_for 10 "free port $port" port_free
say "The launcher ended with exit code 0; no process of the installation is left"
say "update-demo: done"
