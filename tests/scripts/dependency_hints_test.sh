#!/usr/bin/env bash
# A package missing on a fresh machine is named, with the script that
# installs it: by scripts/missing-deps (which the demo runs first) and by a
# configure that cannot find a pkg-config module.
# Usage: dependency_hints_test.sh SOURCE_DIR WORK_DIR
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

if command -v dpkg-query >/dev/null 2>&1; then
  printf '# a list\ndpkg  no-such-package-aurelcast # comment\n\n' >"$work/test.list"
  out=$("$src/scripts/missing-deps" "$work/test.list")
  [ "$out" = "no-such-package-aurelcast" ] || fail "missing-deps printed '$out'"
fi
"$src/scripts/missing-deps" no-such-list >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown list name is not an error"

mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(hint LANGUAGES NONE)
include($src/cmake/RequirePackage.cmake)
aurelcast_require_pkg(NOPE MODULES aurelcast-no-such-module PACKAGES libno-such-dev)
CMAKE
for i386 in OFF ON; do
  out=$(cmake -S "$work/project" -B "$work/build-$i386" -DAURELCAST_I386=$i386 2>&1)
  rc=$?
  want=libno-such-dev
  [ "$i386" = ON ] && want=libno-such-dev:i386
  [ $rc -ne 0 ] || fail "configure with a missing module succeeded (I386 $i386)"
  grep -q "aurelcast-no-such-module" <<<"$out" || fail "module not named (I386 $i386)"
  grep -q "package(s): $want\$" <<<"$out" || fail "package $want not named (I386 $i386)"
  grep -q "scripts/install-deps" <<<"$out" || fail "install script not named (I386 $i386)"
done

[ $failures -eq 0 ] && echo PASS
exit $failures
