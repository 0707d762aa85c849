#!/usr/bin/env bash
# Paired benchmark of two morvane builds on the large-pedigree set:
#   [KINDS="pairs all like"] [REPEAT=n] [STEPS=n] runbench.sh OLD_BINARY NEW_BINARY [SET...]
# SET is "three", "four", "one" (the 21-bit family of "four" alone), "deep"
# and/or "chainB" for B = 17, 18, 20, 22, 24 (a line of B + 1 affected sons
# at 31 markers; default the first two: the walk of an older build may
# take many minutes on "deep", and hours on the chains from 18 bits on).
# For every set and run kind (pairs, all, like: likelihood only; npl: the
# all and the pairs model together; exp: the exponential all model; par: a
# dominant parametric model; ibd: the pairwise IBD of the affected; haplo
# and forced: the most likely paths of HAPLOTYPE and FORCEDXOVERS) it runs
# both binaries in their own fresh directory, REPEAT times alternating
# (default 1), prints wall time, CPU time, peak memory and the new/old
# ratios, and checks that every table they write is byte-identical (the
# log is left out: it holds times). Positions every centimorgan, or STEPS
# per interval when STEPS is set. Exits 1 if any table differs or a run
# fails.
set -u
old=$(readlink -f "$1")
new=$(readlink -f "$2")
shift 2
sets=${*:-three four}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/paired.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && python3 "$here/makelarge.py") || exit 1
fail=0

datfile() {  # set
  case $1 in chain*) echo chain.dat ;; *) echo large.dat ;; esac
}

options() {  # kind set
  echo "PREFILE $2.pre"
  echo "DATFILE $(datfile "$2")"
  echo "UNIT centimorgans"
  if [ -n "${STEPS:-}" ]; then echo "STEPS $STEPS"; else echo "MAXSTEPLENGTH 1"; fi
  case $1 in
    pairs) echo "MODEL mpt lin pairs equal pairs.out fpairs.out" ;;
    all) echo "MODEL mpt lin all equal all.out fall.out" ;;
    npl) echo "MODEL mpt lin all equal"; echo "MODEL mpt lin pairs equal" ;;
    exp) echo "MODEL mpt exp all equal" ;;
    like) echo "CALCLIKELIHOOD like.out" ;;
    par) echo "MODEL mpt par het freq:0.01 pen:0.01/0.9/0.9" ;;
    ibd) echo "PAIRWISEIBD mpt affected" ;;
    # Phases drawn from a fixed seed, so that both builds draw alike.
    haplo) echo "HAPLOTYPE"; echo "SEED 7" ;;
    forced) echo "FORCEDXOVERS" ;;
    *) echo "runbench.sh: unknown kind $1" >&2; exit 1 ;;
  esac
}

pairedheader set
for s in $sets; do
  for kind in ${KINDS:-pairs all like}; do
    for b in old new; do
      mkdir -p "$work/$s.$kind.$b"
      cp "$work/$(datfile "$s")" "$work/$s.pre" "$work/$s.$kind.$b/"
      options "$kind" "$s" > "$work/$s.$kind.$b/run.opt" || exit 1
    done
    pairedruns "$work/$s.$kind.old" "$work/$s.$kind.new" "${REPEAT:-1}"
    pairedrow "$s" "$kind"
    rm -rf "$work/$s.$kind.old" "$work/$s.$kind.new"
  done
done
pairedfooter
exit $fail
