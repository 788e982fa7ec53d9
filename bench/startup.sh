#!/usr/bin/env bash
# Start-up to a shown page against its floor, in one run on one Xvfb display: the floor is a bare
# WebKit page in a window of the main window's size (build/bench/vellumora_bare_page). Each
# round starts the floor, the program in a fresh HOME and the program in a HOME it has started
# in before (made by one run before the rounds), each in its own session bus, and takes the time
# from launch to the "page shown" line, then, after IDLE seconds, the memory of all its
# processes (the sum of their resident sizes, as the floor's 442.6 MiB was measured; beside it
# the sum of their proportional set sizes, which counts shared pages once). Prints each run, the
# medians, and the ratios of the program's medians to the floor's:
#   fresh_start_ratio (goal at most 1.1), reused_start_ratio (about 1.01),
#   fresh_memory_ratio and reused_memory_ratio (goal at most 1.25).
# Not part of the tests: run it on a quiet machine.
#
#   bench/startup.sh [PROGRAM] [ROUNDS] [FLOOR]      (IDLE=3 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/vellumora}")
rounds=${2:-5}
floor=$(realpath "${3:-build/bench/vellumora_bare_page}")
idle=${IDLE:-3}
for p in "$program" "$floor"; do
  [ -x "$p" ] || { echo "startup: $p is not built" >&2; exit 1; }
done

# One display for all runs, so its start-up is not counted.
exec 5< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1600x1000x24 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&5
read -r display_number <&5
export DISPLAY=":$display_number"
homes=()
trap 'kill "$xvfb_pid" 2>/dev/null || true; for h in "${homes[@]}"; do rm -rf "$h" 2>/dev/null; done' EXIT

# The resident and the proportional set sizes of `pid` and all its descendants, in KiB.
tree_memory_kib() {
  local pids=("$1") all=() next
  while [ ${#pids[@]} -gt 0 ]; do
    all+=("${pids[@]}")
    next=()
    for p in "${pids[@]}"; do
      for c in $(ps -o pid= --ppid "$p" 2>/dev/null); do next+=("$c"); done
    done
    pids=("${next[@]}")
  done
  local rss=0 pss=0 kib
  for p in "${all[@]}"; do
    kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$p/status" 2>/dev/null || true)
    rss=$(( rss + ${kib:-0} ))
    kib=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    pss=$(( pss + ${kib:-0} ))
  done
  echo "$rss $pss"
}

# One start of `$2` in HOME `$1`: prints "<ms to page shown> <RSS KiB> <PSS KiB>" (after idling).
one_run() {
  local home=$1 binary=$2
  local log="$home/out.log" pidfile="$home/pid"
  rm -f "$log" "$pidfile"
  local start end
  start=$(date +%s%N)
  # The started program notes its own process id, so that this run stops it alone.
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
    dbus-run-session -- sh -c 'echo $$ >"$1"; exec "$2"' sh "$pidfile" "$binary" >"$log" 2>&1 &
  local session=$!
  # Polls the log for the line; the deadline keeps a broken build from hanging the bench.
  for _ in $(seq 6000); do
    if grep -q "page shown" "$log" 2>/dev/null; then break; fi
    sleep 0.005
  done
  end=$(date +%s%N)
  local shown=1
  if ! grep -q "page shown" "$log"; then
    shown=0
    echo "startup: $binary showed no page within 30 s; log:" >&2
    cat "$log" >&2
  fi
  local pid
  pid=$(cat "$pidfile" 2>/dev/null || true)
  local memory="0 0"
  if [ "$shown" = 1 ] && [ -n "$pid" ]; then
    sleep "$idle"
    memory=$(tree_memory_kib "$pid")
  fi
  # The program quits on SIGTERM; the session bus ends with it. Without a noted id the program
  # never started, and the session is stopped instead.
  kill -TERM "${pid:-$session}" 2>/dev/null || true
  wait "$session" 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $memory"
}

# A web process that outlives the program by a moment may still be writing its shader cache into
# the home: try again for a few seconds rather than end the bench on it.
remove_home() {
  local tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$1" 2>/dev/null && return 0
    sleep 0.5
  done
  rm -rf "$1"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }

reused=$(mktemp -d)
homes+=("$reused")
one_run "$reused" "$program" >/dev/null  # the reused HOME's first start, not counted

floor_ms=() floor_rss=() floor_pss=() fresh_ms=() fresh_rss=() fresh_pss=()
reused_ms=() reused_rss=() reused_pss=()
for i in $(seq "$rounds"); do
  home=$(mktemp -d)
  homes+=("$home")
  read -r ms rss pss < <(one_run "$home" "$floor")
  floor_ms+=("$ms") floor_rss+=("$rss") floor_pss+=("$pss")
  remove_home "$home"
  home=$(mktemp -d)
  homes+=("$home")
  read -r ms rss pss < <(one_run "$home" "$program")
  fresh_ms+=("$ms") fresh_rss+=("$rss") fresh_pss+=("$pss")
  remove_home "$home"
  read -r ms rss pss < <(one_run "$reused" "$program")
  reused_ms+=("$ms") reused_rss+=("$rss") reused_pss+=("$pss")
  echo "round $i: floor ${floor_ms[-1]} ms ${floor_rss[-1]} KiB, fresh ${fresh_ms[-1]} ms" \
    "${fresh_rss[-1]} KiB, reused ${reused_ms[-1]} ms ${reused_rss[-1]} KiB (resident)"
done

fm=$(median "${floor_ms[@]}") fr=$(median "${floor_rss[@]}") fp=$(median "${floor_pss[@]}")
nm=$(median "${fresh_ms[@]}") nr=$(median "${fresh_rss[@]}") np=$(median "${fresh_pss[@]}")
um=$(median "${reused_ms[@]}") ur=$(median "${reused_rss[@]}") up=$(median "${reused_pss[@]}")
echo "median: floor $fm ms $fr KiB, fresh $nm ms $nr KiB, reused $um ms $ur KiB" \
  "(times include starting the session bus)"
# The floor itself drifts between rounds on a shared machine; beside the ratio of the medians, the
# median of each round's ratio to that round's floor.
round_ratios() {
  local -n times=$1
  local out=() i
  for i in "${!floor_ms[@]}"; do out+=("$(ratio "${times[$i]}" "${floor_ms[$i]}")"); done
  median "${out[@]}"
}
echo "fresh_start_ratio $(ratio "$nm" "$fm") (goal <= 1.1; per round $(round_ratios fresh_ms))"
echo "reused_start_ratio $(ratio "$um" "$fm") (keep ~1.01; per round $(round_ratios reused_ms))"
echo "fresh_memory_ratio $(ratio "$nr" "$fr") (goal <= 1.25; proportional $(ratio "$np" "$fp"))"
echo "reused_memory_ratio $(ratio "$ur" "$fr") (goal <= 1.25; proportional $(ratio "$up" "$fp"))"
