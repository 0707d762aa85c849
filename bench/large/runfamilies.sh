#!/usr/bin/env bash
# Paired timing of two morvane builds on affected-sib-pair scans of a growing
# number of families (makeasp.py: 4 persons per family, 10 markers, STEPS 5):
#   [SIZES="150 300 ..."] [KINDS="all pairs npl exp par"] [REPEAT=n] runfamilies.sh OLD_BINARY NEW_BINARY
# ("npl" runs the all and the pairs model together; the default kinds leave
# it out)
# For every size and run kind both builds run in their own fresh directory,
# alternating, REPEAT times (default 3); the fastest wall time of each is
# printed with the new/old ratio, the new build's time per doubling of the
# families, and whether every table they write is byte-identical (the log is
# left out: it holds times). Exits 1 if any table differs or a run fails.
set -u
old=$(readlink -f "$1")
new=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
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
  esac
}

run() {  # binary dir -> "seconds kilobytes status"
  (cd "$2" && TIMEFORMAT=%3R && { time /usr/bin/time -f '%M' -o .mem "$1" run.opt > .stdout 2> .stderr; } 2> .time
   s=$?; echo "$(tail -1 .time) $(tail -1 .mem) $s")
}

printf '%-6s %-6s %8s %8s %6s %8s %8s %s\n' families kind old-s new-s ratio new-MB x2-new tables
for kind in ${KINDS:-all pairs exp par}; do
  last=""
  for n in $sizes; do
    mkdir -p "$work/$n"
    [ -f "$work/$n/asp.pre" ] || (cd "$work/$n" && python3 "$here/makeasp.py" "$n") || exit 1
    for b in old new; do
      d="$work/$n.$kind.$b"
      mkdir -p "$d"
      cp "$work/$n/asp.pre" "$work/$n/asp.dat" "$d/"
      options "$kind" > "$d/run.opt"
    done
    ot=1e9 nt=1e9 nm=0 os=0 ns=0
    for ((r = 0; r < ${REPEAT:-3}; r++)); do
      read -r t m st <<< "$(run "$old" "$work/$n.$kind.old")"
      ot=$(awk -v a="$ot" -v b="$t" 'BEGIN { print (b < a ? b : a) }'); [ "$st" = 0 ] || os=$st
      read -r t m st <<< "$(run "$new" "$work/$n.$kind.new")"
      nt=$(awk -v a="$nt" -v b="$t" 'BEGIN { print (b < a ? b : a) }'); [ "$st" = 0 ] || ns=$st
      nm=$(awk -v a="$nm" -v b="$m" 'BEGIN { print (b > a ? b : a) }')
    done
    same=identical
    if [ "$os" != 0 ] || [ "$ns" != 0 ]; then
      same="FAILED (status $os/$ns)"; fail=1
    else
      for f in "$work/$n.$kind.old"/*; do
        b=$(basename "$f")
        case $b in *.log|run.opt|*.pre|*.dat) continue ;; esac
        if ! cmp -s "$f" "$work/$n.$kind.new/$b"; then same="DIFFER ($b)"; fail=1; fi
      done
    fi
    awk -v n="$n" -v k="$kind" -v ot="$ot" -v nt="$nt" -v nm="$nm" -v last="$last" -v same="$same" 'BEGIN {
      printf "%-6s %-6s %8.3f %8.3f %6.2f %8.1f %8s %s\n", n, k, ot, nt, (nt > 0 ? ot / nt : 0), nm / 1024,
             (last > 0 ? sprintf("%.2f", nt / last) : "-"), same }'
    last=$nt
    rm -rf "$work/$n.$kind.old" "$work/$n.$kind.new"
  done
done
echo "ratio: old/new (above 1: the new build is faster); x2-new: the new build's time over its time at half the families"
exit $fail
