#!/usr/bin/env bash
# Start-up to a shown page: starts build/vellumora RUNS times (default 5) on one Xvfb display,
# each in a fresh HOME and its own session bus, and prints the time from launch to the program's
# "page shown" log line, then the median. Not part of the tests: run it on a quiet machine.
#
#   bench/startup.sh [PROGRAM] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/vellumora}")
runs=${2:-5}

# One display for all runs, so its start-up is not counted.
exec 5< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1600x1000x24 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&5
read -r display_number <&5
export DISPLAY=":$display_number"
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT

one_run() {
  local home
  home=$(mktemp -d)
  local log="$home/out.log"
  local start end
  start=$(date +%s%N)
  # The program notes its own process id before it starts, so that this run stops it alone.
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
    dbus-run-session -- sh -c 'echo $$ >"$1"; exec "$2"' sh "$home/pid" "$program" >"$log" 2>&1 &
  local session=$!
  # Poll the log for the line; the deadline keeps a broken build from hanging the bench.
  for _ in $(seq 6000); do
    if grep -q "page shown" "$log" 2>/dev/null; then break; fi
    sleep 0.005
  done
  end=$(date +%s%N)
  if ! grep -q "page shown" "$log"; then
    echo "startup: the page was not shown within 30 s; log:" >&2
    cat "$log" >&2
  fi
  # The program quits on SIGTERM; the session bus ends with it. Without a noted id the program
  # never started, and the session is stopped instead.
  local pid
  pid=$(cat "$home/pid" 2>/dev/null || true)
  kill -TERM "${pid:-$session}" 2>/dev/null || true
  wait "$session" 2>/dev/null || true
  rm -rf "$home"
  echo $(( (end - start) / 1000000 ))
}

results=()
for i in $(seq "$runs"); do
  ms=$(one_run)
  echo "run $i: $ms ms"
  results+=("$ms")
done
median=$(printf '%s\n' "${results[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "median: $median ms (includes starting the session bus)"
