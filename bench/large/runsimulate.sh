#!/usr/bin/env bash
# Paired timing of two morvane builds on a simulation that writes many
# files: SIMULATE npre:N rep:1 of the first two families of the scan
# example, where the check of the run's files meets every simulated name,
# for each N of NPRE:
#   [NPRE="2500 10000"] [REPEAT=n] runsimulate.sh OLD_BINARY NEW_BINARY
# Prints a row per N as runfamilies.sh does, with the new build's time over
# its time at the N before (grow: the files' ratio when the cost is linear
# in them) and whether every simulated file is byte-identical. Exits 1 if
# any differs or a run fails.
set -u
old=$(readlink -f "$1")
new=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
scan="$here/../../examples/scan"
. "$here/paired.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
pairedheader files grow
last=""
for npre in ${NPRE:-2500 10000}; do
  for b in old new; do
    d="$work/$npre.$b"
    mkdir -p "$d"
    cp "$scan/scan.dat" "$d/"
    awk '$1 == "F01" || $1 == "F02"' "$scan/scan.pre" > "$d/scan.pre"
    printf 'PREFILE scan.pre\nDATFILE scan.dat\nSEED 7\nSIMULATE npre:%s rep:1\n' "$npre" > "$d/run.opt"
  done
  pairedruns "$work/$npre.old" "$work/$npre.new" "${REPEAT:-3}"
  pairedrow "$npre" simulate "$(awk -v a="$nt" -v b="$last" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "-") }')"
  last=$nt
  rm -rf "$work/$npre.old" "$work/$npre.new"
done
pairedfooter
echo "grow: the new build's time over its time at the files of the row before"
exit $fail
