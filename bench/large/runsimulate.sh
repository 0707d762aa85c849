#!/usr/bin/env bash
# Paired timing of two morvane builds on a simulation that writes many
# files: SIMULATE npre:NPRE rep:1 of the first two families of the scan
# example, where the check of the run's files meets every simulated name:
#   [NPRE=10000] [REPEAT=n] runsimulate.sh OLD_BINARY NEW_BINARY
# Prints the row as runfamilies.sh does, with whether every simulated file
# is byte-identical. Exits 1 if any differs or a run fails.
set -u
old=$(readlink -f "$1")
new=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
scan="$here/../../examples/scan"
. "$here/paired.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
npre=${NPRE:-10000}
for b in old new; do
  d="$work/$b"
  mkdir -p "$d"
  cp "$scan/scan.dat" "$d/"
  awk '$1 == "F01" || $1 == "F02"' "$scan/scan.pre" > "$d/scan.pre"
  printf 'PREFILE scan.pre\nDATFILE scan.dat\nSEED 7\nSIMULATE npre:%s rep:1\n' "$npre" > "$d/run.opt"
done
pairedheader files
pairedruns "$work/old" "$work/new" "${REPEAT:-3}"
pairedrow "$npre" simulate
pairedfooter
exit $fail
