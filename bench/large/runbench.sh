#!/usr/bin/env bash
# Paired benchmark of two morvane builds on the large-pedigree set:
#   [KINDS="pairs all like"] [REPEAT=n] runbench.sh OLD_BINARY NEW_BINARY [SET...]
# SET is "three", "four", "deep" and/or "chainB" for B = 17, 18, 20, 22, 24
# (a line of B + 1 affected sons at 31 markers; default the first two: the
# walk of an older build may take many minutes on "deep", and hours on the
# chains from 18 bits on). For every set and run kind
# (pairs, all, likelihood-only; haplo and forced, the most likely paths of
# HAPLOTYPE and FORCEDXOVERS, when KINDS names them) it runs both binaries
# in their own fresh directory, prints wall time, peak memory and the new/old ratios, and
# checks that every table they write is byte-identical (the log is left
# out: it holds times). Exits 1 if any table differs or a run fails.
set -u
old=$(readlink -f "$1")
new=$(readlink -f "$2")
shift 2
sets=${*:-three four}
here=$(cd "$(dirname "$0")" && pwd)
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
  echo "MAXSTEPLENGTH 1"
  case $1 in
    pairs) echo "MODEL mpt lin pairs equal pairs.out fpairs.out" ;;
    all) echo "MODEL mpt lin all equal all.out fall.out" ;;
    like) echo "CALCLIKELIHOOD like.out" ;;
    # Phases drawn from a fixed seed, so that both builds draw alike.
    haplo) echo "HAPLOTYPE"; echo "SEED 7" ;;
    forced) echo "FORCEDXOVERS" ;;
  esac
}

run() {  # binary dir -> "seconds kilobytes cpu-seconds status"
  (cd "$2" && /usr/bin/time -f '%e %M %U %S' -o .time "$1" run.opt > .stdout 2> .stderr
   s=$?; read -r e m u y < <(tail -1 .time); echo "$e $m $(awk -v u="$u" -v y="$y" 'BEGIN { print u + y }') $s")
}

# CPU seconds beside the wall time: on a loaded machine they vary less.
printf '%-6s %-6s %8s %8s %6s %8s %8s %6s %8s %8s %6s %s\n' set kind old-s new-s ratio old-cpu new-cpu ratio \
  old-MB new-MB ratio tables
for s in $sets; do
  for kind in ${KINDS:-pairs all like}; do
    for b in old new; do
      mkdir -p "$work/$s.$kind.$b"
      cp "$work/$(datfile "$s")" "$work/$s.pre" "$work/$s.$kind.$b/"
      options "$kind" "$s" > "$work/$s.$kind.$b/run.opt"
    done
    # Alternating runs, the fastest of each build and its largest memory:
    # a shared machine slows single runs by half.
    ot=1e9 om=0 oc=1e9 nt=1e9 nm=0 nc=1e9 os=0 ns=0
    for ((r = 0; r < ${REPEAT:-1}; r++)); do
      read -r t m c st <<< "$(run "$old" "$work/$s.$kind.old")"
      read -r ot om oc os <<< "$(awk -v a="$ot" -v b="$t" -v c="$om" -v d="$m" -v e="$oc" -v f="$c" -v g="$os" -v h="$st" \
        'BEGIN { print (b < a ? b : a), (d > c ? d : c), (f < e ? f : e), (h != 0 ? h : g) }')"
      read -r t m c st <<< "$(run "$new" "$work/$s.$kind.new")"
      read -r nt nm nc ns <<< "$(awk -v a="$nt" -v b="$t" -v c="$nm" -v d="$m" -v e="$nc" -v f="$c" -v g="$ns" -v h="$st" \
        'BEGIN { print (b < a ? b : a), (d > c ? d : c), (f < e ? f : e), (h != 0 ? h : g) }')"
    done
    same=identical
    if [ "$os" != 0 ] || [ "$ns" != 0 ]; then
      same="FAILED (status $os/$ns)"; fail=1
    else
      for f in "$work/$s.$kind.old"/*; do
        n=$(basename "$f")
        case $n in *.log|run.opt|*.pre|*.dat) continue ;; esac
        if ! cmp -s "$f" "$work/$s.$kind.new/$n"; then same="DIFFER ($n)"; fail=1; fi
      done
    fi
    awk -v s="$s" -v k="$kind" -v ot="$ot" -v nt="$nt" -v oc="$oc" -v nc="$nc" -v om="$om" -v nm="$nm" \
        -v same="$same" 'BEGIN {
      printf "%-6s %-6s %8.2f %8.2f %6.2f %8.2f %8.2f %6.2f %8.1f %8.1f %6.2f %s\n", s, k, ot, nt,
             (nt > 0 ? ot / nt : 0), oc, nc, (nc > 0 ? oc / nc : 0), om / 1024, nm / 1024, (nm > 0 ? om / nm : 0),
             same }'
  done
done
echo "ratios: old/new (above 1: the new build is faster or smaller)"
exit $fail
