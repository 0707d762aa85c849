#!/usr/bin/env bash
# Paired timing of two morvane builds on affected-sib-pair scans of a growing
# number of families (makeasp.py: 4 persons per family, 10 markers, STEPS 5):
#   [SIZES="150 300 ..."] [KINDS="all pairs exp par"] [REPEAT=n] runfamilies.sh OLD_BINARY NEW_BINARY
# Kinds: all, pairs, npl (the all and the pairs model together), exp, par,
# like (likelihood only), ibd (pairwise IBD of the affected), haplo
# (HAPLOTYPE), qtl (the linear qtlhe score of a trait) and varcomp (the
# variance-component model of that trait: tens of seconds at 9600
# families).
# For every size and run kind both builds run in their own fresh directory,
# alternating, REPEAT times (default 3); the fastest wall and CPU time and
# the largest peak memory of each are printed with the new/old ratios, the
# new build's time per doubling of the families (x2-new), and whether every
# table they write is byte-identical (the log is left out: it holds times).
# Exits 1 if any table differs or a run fails.
set -u
old=$(readlink -f "$1")
new=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/paired.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=${SIZES:-150 300 600 1200 2400 4800 9600}
fail=0

options() {  # kind
  echo "PREFILE asp.pre"
  echo "DATFILE asp.dat"
  echo "UNIT centimorgans"
  echo "STEPS 5"
  case $1 in
    all) echo "MODEL mpt lin all equal" ;;
    pairs) echo "MODEL mpt lin pairs equal" ;;
    npl) echo "MODEL mpt lin all equal"; echo "MODEL mpt lin pairs equal" ;;
    exp) echo "MODEL mpt exp all equal" ;;
    par) echo "MODEL mpt par het freq:0.01 pen:0.01/0.9/0.9" ;;
    like) echo "CALCLIKELIHOOD like.out" ;;
    ibd) echo "PAIRWISEIBD mpt affected" ;;
    haplo) echo "HAPLOTYPE"; echo "SEED 7" ;;
    qtl) echo "TRAITFILE asp.trait"; echo "MODEL mpt lin qtlhe equal" ;;
    varcomp) echo "TRAITFILE asp.trait"; echo "MODEL mpt varcomp additive" ;;
    *) echo "runfamilies.sh: unknown kind $1" >&2; exit 1 ;;
  esac
}

pairedheader families x2-new
for kind in ${KINDS:-all pairs exp par}; do
  last=""
  for n in $sizes; do
    mkdir -p "$work/$n"
    [ -f "$work/$n/asp.pre" ] || (cd "$work/$n" && python3 "$here/makeasp.py" "$n") || exit 1
    for b in old new; do
      d="$work/$n.$kind.$b"
      mkdir -p "$d"
      cp "$work/$n/asp.pre" "$work/$n/asp.dat" "$work/$n/asp.trait" "$d/"
      options "$kind" > "$d/run.opt" || exit 1
    done
    pairedruns "$work/$n.$kind.old" "$work/$n.$kind.new" "${REPEAT:-3}"
    pairedrow "$n" "$kind" "$(awk -v a="$nt" -v b="$last" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "-") }')"
    last=$nt
    rm -rf "$work/$n.$kind.old" "$work/$n.$kind.new"
  done
done
pairedfooter
echo "x2-new: the new build's time over its time at half the families"
exit $fail
