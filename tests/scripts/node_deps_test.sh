#!/usr/bin/env bash
# scripts/node-deps on a copy of the checkout's layout with a stand-in for npm: two runs at once
# take turns, an install that did not finish is done again, a package folder removed by hand or
# a changed lock file installs the folder again, and an installed folder is left alone.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

root="$work/root"
folders=(tools/dev-account-service frontend tests/e2e)
mkdir -p "$root/scripts" "$work/bin"
cp "$src/scripts/node-deps" "$src/scripts/locking" "$root/scripts/"
for d in "${folders[@]}"; do
  mkdir -p "$root/$d"
  echo '{"lockfileVersion": 3}' >"$root/$d/package-lock.json"
done

# `npm ci --prefix DIR ...`: logs DIR, notes a second install of DIR running at the same time,
# replaces DIR/node_modules with two packages and npm's record of them. With $work/fail present
# it stops halfway and fails (once).
cat >"$work/bin/npm" <<'FAKE'
#!/usr/bin/env bash
set -euo pipefail
[ "$1" = ci ] && [ "$2" = --prefix ] || exit 2
dir=$3
echo "$dir" >>"$WORK/installs"
if ! mkdir "$dir/.installing" 2>/dev/null; then
  echo "$dir" >>"$WORK/clashes"
  exit 1
fi
rm -rf "$dir/node_modules"
mkdir -p "$dir/node_modules/tmp"
echo '{}' >"$dir/node_modules/tmp/package.json"
sleep 0.3
if [ -e "$WORK/fail" ]; then
  rm -f "$WORK/fail"
  rmdir "$dir/.installing"
  exit 1
fi
mkdir -p "$dir/node_modules/@scope/pkg"
echo '{}' >"$dir/node_modules/@scope/pkg/package.json"
echo '{"packages": {"": {}, "node_modules/tmp": {}, "node_modules/@scope/pkg": {}}}' \
  >"$dir/node_modules/.package-lock.json"
rmdir "$dir/.installing"
FAKE
chmod +x "$work/bin/npm"
export WORK="$work" PATH="$work/bin:$PATH"

failures=0
installs() { [ -f "$work/installs" ] && wc -l <"$work/installs" || echo 0; }
expect_installs() {
  local what=$1 want=$2
  local got
  got=$(installs)
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: $got installs, expected $want" >&2
    failures=$((failures + 1))
  fi
  rm -f "$work/installs"
}
run() { "$root/scripts/node-deps" >/dev/null 2>&1; }

# Two runs started together: every folder installed once, never two installs of one folder
# at the same time, and both runs succeed.
run & first=$!
run & second=$!
wait "$first" || { echo "FAIL: the first of two runs failed" >&2; failures=$((failures + 1)); }
wait "$second" || { echo "FAIL: the second of two runs failed" >&2; failures=$((failures + 1)); }
if [ -f "$work/clashes" ]; then
  echo "FAIL: two installs ran at once in: $(sort -u "$work/clashes" | tr '\n' ' ')" >&2
  failures=$((failures + 1))
fi
expect_installs "two runs at once" 3

run
expect_installs "everything installed" 0

# A package folder removed by hand: that folder alone is installed again.
rm -rf "$root/tests/e2e/node_modules/tmp"
run
expect_installs "a removed package" 1
[ -f "$root/tests/e2e/node_modules/tmp/package.json" ] ||
  { echo "FAIL: the removed package was not put back" >&2; failures=$((failures + 1)); }

# An install that stopped halfway fails the run and is done again by the next one.
rm -rf "$root/frontend/node_modules"
touch "$work/fail"
if run; then
  echo "FAIL: a failed install reported success" >&2
  failures=$((failures + 1))
fi
expect_installs "the failed install" 1
run
expect_installs "after a failed install" 1
run
expect_installs "after the repair" 0

# A changed lock file.
echo '{"lockfileVersion": 3, "changed": true}' >"$root/frontend/package-lock.json"
run
expect_installs "a changed lock file" 1

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "node-deps: all cases passed"
