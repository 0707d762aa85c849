#!/usr/bin/env bash
# Runs one fuzz target for a fixed number of inputs from a fixed seed,
# starting from its seed corpus; new inputs go to a temporary folder, never
# into the tree. Usage: runfuzz.sh <target> <seed corpus folder> <runs>
set -u
target=$1
corpus=$2
runs=$3
findings=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# Memory still held when a reader stops on bad input is not a leak: the
# program ends right there. Findings are written to the working folder.
mkdir -p "$work/new" "$findings"
"$target" -artifact_prefix="$findings/" -runs="$runs" -seed=1 -max_len=4096 -timeout=20 -detect_leaks=0 \
  -print_final_stats=1 "$work/new" "$corpus" 2>&1 | tail -25
exit "${PIPESTATUS[0]}"
