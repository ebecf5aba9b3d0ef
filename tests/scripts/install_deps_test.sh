#!/usr/bin/env bash
# scripts/install-deps through its own functions, with the package manager
# replaced: a satisfied list costs one line and no apt run; a failing apt
# leaves its words in the log and shows the log's last lines.
# Usage: install_deps_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v dpkg-query >/dev/null 2>&1 || { echo "SKIP: no dpkg here"; exit 0; }

# shellcheck source=../../scripts/install-deps
source "$src/scripts/install-deps"
set +e
apt_calls=$work/apt-calls
apt_run() {
  echo "$*" >>"$apt_calls"
  [ "$1" != update ] || return 0
  for i in $(seq 1 40); do echo "apt line $i"; done
  echo "E: Unable to locate package no-such-package-aurelcast"
  return 100
}

printf '# installed on every Debian machine\ndpkg bash\n' >"$work/present.list"
out=$(install_lists "the test" "$work/present.log" "$work/present.list" 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "a satisfied list ended with $rc"
[ "$out" = "install-deps: the 2 Debian packages the test needs are installed" ] \
  || fail "a satisfied list printed '$out'"
[ ! -e "$apt_calls" ] || fail "a satisfied list ran apt: $(cat "$apt_calls")"

printf 'dpkg no-such-package-aurelcast\n' >"$work/missing.list"
out=$(install_lists "the test" "$work/logs/missing.log" "$work/missing.list" 2>"$work/err")
rc=$?
err=$(cat "$work/err")
[ $rc -ne 0 ] || fail "a failed apt run ended with 0"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "a failed install printed more than one line: '$out'"
grep -q "installing 1 Debian package(s) the test needs (no-such-package-aurelcast)" <<<"$out" \
  || fail "the install line does not name the package: '$out'"
grep -q "$work/logs/missing.log" <<<"$out" || fail "the install line does not name the log: '$out'"
grep -q "apt line 40" "$work/logs/missing.log" || fail "the log lacks apt's output"
grep -q "^install-deps: the installation failed; the last lines of $work/logs/missing.log:" \
  <<<"$err" || fail "no failure line: '$err'"
grep -q "E: Unable to locate package" <<<"$err" || fail "the log's last line is not shown: '$err'"
grep -q "apt line 1$" <<<"$err" && fail "the whole log is shown, not its end"
grep -q "^update" "$apt_calls" && grep -q "^install -y" "$apt_calls" \
  || fail "apt was not asked to update and install: $(cat "$apt_calls")"

[ $failures -eq 0 ] && echo PASS
exit $failures
