# Paired runs of two morvane builds, sourced by runbench.sh and
# runfamilies.sh: they lay out one directory per build and run kind (the
# inputs and run.opt), this runs the builds there alternately and prints
# the row. Needs old and new (the binaries) and fail (set to 1 on a
# difference or a failed run).

# pairedrun BINARY DIR -> "seconds kilobytes cpu-seconds status"
pairedrun() {
  (cd "$2" && TIMEFORMAT=%3R && { time /usr/bin/time -f '%M %U %S' -o .time "$1" run.opt > .stdout 2> .stderr; } 2> .wall
   s=$?; read -r m u y < <(tail -1 .time)
   echo "$(tail -1 .wall) $m $(awk -v u="$u" -v y="$y" 'BEGIN { print u + y }') $s")
}

# pairedruns OLDDIR NEWDIR [REPEAT]: old and new alternately, REPEAT times
# (a shared machine slows single runs by half); sets ot nt (fastest wall
# seconds), oc nc (fastest CPU seconds), om nm (largest peak kilobytes) and
# same: "identical" when every table both wrote is byte-identical (the log
# is left out: it holds times), else what differs or failed.
pairedruns() {
  local t m c st r f n os=0 ns=0
  ot=1e9 nt=1e9 oc=1e9 nc=1e9 om=0 nm=0
  for ((r = 0; r < ${3:-1}; r++)); do
    read -r t m c st <<< "$(pairedrun "$old" "$1")"
    read -r ot om oc <<< "$(best "$ot" "$t" "$om" "$m" "$oc" "$c")"
    [ "$st" = 0 ] || os=$st
    read -r t m c st <<< "$(pairedrun "$new" "$2")"
    read -r nt nm nc <<< "$(best "$nt" "$t" "$nm" "$m" "$nc" "$c")"
    [ "$st" = 0 ] || ns=$st
  done
  same=identical
  if [ "$os" != 0 ] || [ "$ns" != 0 ]; then
    same="FAILED (status $os/$ns)"; fail=1
    return
  fi
  for f in "$1"/*; do
    n=$(basename "$f")
    case $n in *.log|run.opt|*.pre|*.dat|*.trait) continue ;; esac
    if ! cmp -s "$f" "$2/$n"; then same="DIFFER ($n)"; fail=1; fi
  done
}

# best TIME NEWTIME MEM NEWMEM CPU NEWCPU -> the smaller time, the larger
# memory, the smaller CPU time
best() {
  awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" -v e="$5" -v f="$6" \
    'BEGIN { print (b < a ? b : a), (d > c ? d : c), (f < e ? f : e) }'
}

# pairedheader FIRST [EXTRA]: the header of pairedrow's table.
pairedheader() {
  printf '%-7s %-7s %8s %8s %6s %8s %8s %6s %8s %8s %6s %s%s\n' "$1" kind old-s new-s ratio old-cpu new-cpu \
    ratio old-MB new-MB ratio "${2:+$(printf '%6s ' "$2")}" tables
}

# pairedrow FIRST KIND [EXTRA]: the row of the last pairedruns.
pairedrow() {
  awk -v s="$1" -v k="$2" -v x="${3:-}" -v ot="$ot" -v nt="$nt" -v oc="$oc" -v nc="$nc" -v om="$om" -v nm="$nm" \
      -v same="$same" 'BEGIN {
    printf "%-7s %-7s %8.3f %8.3f %6.2f %8.2f %8.2f %6.2f %8.1f %8.1f %6.2f %s%s\n", s, k, ot, nt,
           (nt > 0 ? ot / nt : 0), oc, nc, (nc > 0 ? oc / nc : 0), om / 1024, nm / 1024, (nm > 0 ? om / nm : 0),
           (x != "" ? sprintf("%6s ", x) : ""), same }'
}

pairedfooter() {
  echo "ratios: old/new (above 1: the new build is faster or smaller); times: the fastest of each build," \
    "memory: its largest peak"
}
