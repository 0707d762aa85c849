#!/usr/bin/env bash
# Runs one end-to-end case against the built binary in a fresh temporary
# directory and compares what it wrote with the case's expectations.
#
# A case directory holds:
#   args              the command line after the program name (shell words)
#   input/            files copied into the working directory first (optional)
#   setup             shell commands run in the working directory first (optional)
#   expected/status   the exit status
#   expected/stderr   standard error, exactly (optional)
#   expected/files/   files that must exist with exactly this content;
#                     files ending in .log must stamp every line, and are
#                     compared with the stamps taken off
#   expected/absent   names of files that must not exist (optional)
# "Run completed in HH:MM:SS" is compared as "Run completed in <elapsed>".
set -u
bin=$1
case=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

[ -d "$case/input" ] && cp -r "$case/input/." "$work/"
cd "$work" || exit 1
[ -f "$case/setup" ] && bash "$case/setup"

read -r -a argv < "$case/args" || true
"$bin" "${argv[@]}" > "$work/.stdout" 2> "$work/.stderr"
status=$?

normalise() { sed -E 's/Run completed in [0-9]+:[0-9]{2}:[0-9]{2}$/Run completed in <elapsed>/'; }

want=$(cat "$case/expected/status")
if [ "$status" != "$want" ]; then
  echo "exit status $status, expected $want"; fail=1
fi
if [ -f "$case/expected/stderr" ]; then
  if ! diff -u "$case/expected/stderr" <(normalise < "$work/.stderr"); then
    echo "standard error differs"; fail=1
  fi
fi
if [ -d "$case/expected/files" ]; then
  while IFS= read -r -d '' f; do
    rel=${f#"$case/expected/files/"}
    if [ ! -f "$work/$rel" ]; then
      echo "missing output file $rel"; fail=1; continue
    fi
    if [[ "$rel" == *.log ]]; then
      stamp='^<[A-Z][a-z]{2}-[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}> '
      if grep -v -E -q "$stamp" "$work/$rel"; then
        echo "unstamped line in $rel:"; grep -v -E "$stamp" "$work/$rel" | head -3; fail=1
      fi
      got=$(sed -E "s/$stamp//" "$work/$rel" | normalise; echo .)
    else
      got=$(cat "$work/$rel"; echo .)
    fi
    if ! diff -u "$f" <(printf '%s' "${got%.}"); then
      echo "output file $rel differs"; fail=1
    fi
  done < <(find "$case/expected/files" -type f -print0)
fi
if [ -f "$case/expected/absent" ]; then
  while IFS= read -r name; do
    [ -z "$name" ] && continue
    if [ -e "$work/$name" ]; then echo "file $name should not exist"; fail=1; fi
  done < "$case/expected/absent"
fi
if [ $fail -ne 0 ]; then
  echo "--- standard error was:"; cat "$work/.stderr"
fi
exit $fail
