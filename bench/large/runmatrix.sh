#!/usr/bin/env bash
# The whole workload matrix, an earlier build against this one, so that a
# speed change cannot win on one size and lose on another:
#   [REPEAT=3] [STEPS=5] [SETS="three four one"] [LARGEKINDS=...] [SIZES="1200 9600"] [SMALLKINDS=...]
#   [VCSIZES=600] [NPRE="2500 10000"] [JOBS=3] runmatrix.sh OLD [NEW]
# OLD and NEW are each a morvane binary or a commit of this repository,
# built here (Release, the morvane target alone, JOBS jobs) from an export
# of that commit in a temporary folder; NEW defaults to build/morvane of
# this tree. Then, every run paired and the builds alternating REPEAT
# times:
# - the large pedigrees of makelarge.py (SETS: "three" and "four", 13-21
#   bits, and "one", a single 21-bit family), STEPS positions per interval,
#   LARGEKINDS (default every score, NPL and exponential, the likelihood,
#   parametric, IBD and haplotypes) through runbench.sh;
# - scans of SIZES affected-sib-pair families (makeasp.py), SMALLKINDS
#   (default the same and the qtlhe score of a trait) through
#   runfamilies.sh, and the variance-component model at VCSIZES;
# - simulations of NPRE pedigree files (runsimulate.sh), whose names the
#   check of the run's files meets one by one.
# Prints each table with wall time, CPU time and peak memory of both builds
# and their ratios, and whether the tables written are byte-identical.
# Exits 1 if a build fails, a run fails or any table differs.
set -u
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: runmatrix.sh OLD_BINARY_OR_COMMIT [NEW_BINARY_OR_COMMIT]" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

binary() {  # binary-or-commit folder -> the binary's path
  if [ -f "$1" ] && [ -x "$1" ]; then
    readlink -f "$1"
    return
  fi
  local src="$work/$2"
  mkdir -p "$src"
  git -C "$repo" archive "$1" 2> "$src.log" | tar -x -C "$src" 2>> "$src.log" &&
    cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >> "$src.log" 2>&1 &&
    cmake --build "$src/build" --target morvane -j "${JOBS:-3}" >> "$src.log" 2>&1 ||
    { echo "runmatrix.sh: cannot build $1 (neither a binary nor a commit that builds):" >&2; tail -5 "$src.log" >&2
      return 1; }
  echo "$src/build/morvane"
}

old=$(binary "$1" old) || exit 1
new=$(binary "${2:-$repo/build/morvane}" new) || exit 1
echo "old: $1 ($old)"
echo "new: ${2:-$repo/build/morvane} ($new)"
export REPEAT=${REPEAT:-3}
fail=0
echo
echo "Large pedigrees, STEPS ${STEPS:-5}"
STEPS=${STEPS:-5} KINDS=${LARGEKINDS:-npl all pairs exp like par ibd haplo} \
  "$here/runbench.sh" "$old" "$new" ${SETS:-three four one} || fail=1
echo
echo "Affected sib pairs"
SIZES=${SIZES:-1200 9600} KINDS=${SMALLKINDS:-npl all pairs exp like par ibd haplo qtl} \
  "$here/runfamilies.sh" "$old" "$new" || fail=1
echo
echo "Affected sib pairs, variance components"
SIZES=${VCSIZES:-600} KINDS=varcomp "$here/runfamilies.sh" "$old" "$new" || fail=1
echo
echo "Simulation of many files"
"$here/runsimulate.sh" "$old" "$new" || fail=1
exit $fail
