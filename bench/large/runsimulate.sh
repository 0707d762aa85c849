#!/usr/bin/env bash
# Paired timing of two morvane builds on simulations: SIMULATE npre:N
# rep:1 of the first two families of the scan example, where the check of
# the run's files meets every simulated name, for each N of NPRE; then one
# file of many replicates held to a small MAXMEMORY (SIMULATE npre:1
# rep:REP of the first family, MAXMEMORY 1), whose point is the peak memory
# (old-MB, new-MB): the text held must stay within its bound however many
# replicates a file gets.
#   [NPRE="2500 10000"] [REP=100000] [REPEAT=n] runsimulate.sh OLD_BINARY NEW_BINARY
# Prints a row per N as runfamilies.sh does, with the new build's time over
# its time at the N before (grow: the files' ratio when the cost is linear
# in them), the row "held" last, and whether every simulated file is
# byte-identical. Exits 1 if any differs or a run fails.
set -u
old=$(readlink -f "$1")
new=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
scan="$here/../../examples/scan"
. "$here/paired.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# lay NAME FAMILIES OPTIONS: a directory per build with the families of the
# scan example named by the awk test FAMILIES and these run options.
lay() {
  for b in old new; do
    d="$work/$1.$b"
    mkdir -p "$d"
    cp "$scan/scan.dat" "$d/"
    awk "$2" "$scan/scan.pre" > "$d/scan.pre"
    printf 'PREFILE scan.pre\nDATFILE scan.dat\nSEED 7\n%s\n' "$3" > "$d/run.opt"
  done
}

pairedheader files grow
last=""
for npre in ${NPRE:-2500 10000}; do
  lay "$npre" '$1 == "F01" || $1 == "F02"' "SIMULATE npre:$npre rep:1"
  pairedruns "$work/$npre.old" "$work/$npre.new" "${REPEAT:-3}"
  pairedrow "$npre" simulate "$(awk -v a="$nt" -v b="$last" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "-") }')"
  last=$nt
  rm -rf "$work/$npre.old" "$work/$npre.new"
done
lay held '$1 == "F01"' "MAXMEMORY 1
SIMULATE npre:1 rep:${REP:-100000}"
pairedruns "$work/held.old" "$work/held.new" "${REPEAT:-3}"
pairedrow 1 held -
pairedfooter
echo "grow: the new build's time over its time at the files of the row before"
echo "held: one file of ${REP:-100000} replicates of F01 under MAXMEMORY 1; its point is the peak memory"
exit $fail
