#!/usr/bin/env bash
# The version text WriteVersion.cmake derives from a tree: the bare version
# at its release tag, the commit off it, ".dirty" with uncommitted changes,
# the version alone without git; and the header is rewritten only when the
# text changes (so an unchanged tree rebuilds nothing).
# Usage: version_text_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
script=$1/src/version/WriteVersion.cmake
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tree"
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   $1: $3"
  else
    echo "FAIL $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}
text() {  # text TREE: the version text WriteVersion.cmake writes for TREE
  cmake -DSOURCE_DIR="$1" -DOUTPUT="$scratch/out/aurelcast_version_defs.h" -DVERSION=1.2.3 \
    "-DBUILD_KIND=linux-x86_64 Release" -P "$script"
  cat "$scratch/out/version.txt"
}

cd "$scratch/tree"
git init -q
git config user.email test@example.invalid
git config user.name test
echo one >file
git add file
git commit -q -m one
commit=$(git rev-parse --short=10 HEAD)

check "untagged commit" "1.2.3+g$commit" "$(text "$scratch/tree")"
check "the commit's time beside it" "$(git log -1 --format=%ct)" "$(cat "$scratch/out/source-date.txt")"
git tag v1.2.3
check "at the release tag" "1.2.3" "$(text "$scratch/tree")"
git tag other-tag
check "another tag beside it" "1.2.3" "$(text "$scratch/tree")"
echo two >file
check "tag with changes" "1.2.3+dirty" "$(text "$scratch/tree")"
git commit -q -am two
commit=$(git rev-parse --short=10 HEAD)
echo three >file
check "off the tag with changes" "1.2.3+g$commit.dirty" "$(text "$scratch/tree")"
git checkout -q file
touch untracked-file
check "untracked files do not count" "1.2.3+g$commit" "$(text "$scratch/tree")"
mkdir -p "$scratch/no-git"
check "no git" "1.2.3" "$(text "$scratch/no-git")"
check "no git, no time" "" "$(cat "$scratch/out/source-date.txt")"

header=$scratch/out/aurelcast_version_defs.h
check "the header's text" '#define AURELCAST_VERSION_TEXT "1.2.3"' \
  "$(grep AURELCAST_VERSION_TEXT "$header")"
check "the header's numbers" '#define AURELCAST_VERSION_NUMBERS 1, 2, 3, 0' \
  "$(grep AURELCAST_VERSION_NUMBERS "$header")"
touch -d @1000000000 "$header"
text "$scratch/no-git" >/dev/null
check "an unchanged text leaves the header alone" 1000000000 "$(stat -c %Y "$header")"
text "$scratch/tree" >/dev/null
check "a changed text rewrites it" yes "$([ "$(stat -c %Y "$header")" != 1000000000 ] && echo yes)"

[ "$failures" -eq 0 ]
