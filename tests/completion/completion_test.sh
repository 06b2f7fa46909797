#!/usr/bin/env bash
# Sources the bash completion of the command and checks what it offers for
# a table of command lines, in a scratch directory of known files.
# Usage: completion_test.sh COMPLETION-FILE SCRATCH-DIR
set -u
completion=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/sub" "$scratch/keys"
cd "$scratch" || exit 1
touch -- b.pdf a.PDF notes.txt -x.pdf keys/pw.txt sub/inner.pdf
# shellcheck source=/dev/null
source "$completion"
if ! complete -p saddlix >/dev/null 2>&1; then
  echo "FAIL: sourcing did not register a completion for saddlix"
  exit 1
fi

# Each case: the expected words, in order (| ends them), then the command
# line; the last word is the one being completed. Lines are split the way
# bash splits them (COMP_WORDBREAKS holds '=', so "--sheet=a" arrives as
# "--sheet" "=" "a").
cases=(
  "--sheet --sheets | saddlix --she"
  "--sheet --scale --stack --signature --sides --sheets | saddlix --s"
  "quarto | saddlix --layout q"
  "nest repeat | saddlix --stack ''"
  "--password --password-file --pages | saddlix --pa"
  "--plan --plan=json | saddlix --pl"
  "--quiet | saddlix --q"
  "--duplex --dummy | saddlix --du"
  "--test-sheet | saddlix --te"
  "auto a3 a4 a5 a6 b4 b5 letter legal tabloid half-letter | saddlix --sheet ''"
  "auto a3 a4 a5 a6 | saddlix -s a"
  "half-letter | saddlix --sheet h"
  "auto a3 a4 a5 a6 | saddlix --sheet = a"
  "auto a3 a4 a5 a6 b4 b5 letter legal tabloid half-letter | saddlix --sheet = ''"
  "--sheet=auto --sheet=a3 --sheet=a4 --sheet=a5 --sheet=a6 | saddlix --sheet=a"
  "--cover=on | saddlix --cover=on"
  "fit shrink none | saddlix --scale ''"
  "left right | saddlix --binding ''"
  "short | saddlix --duplex s"
  "off on | saddlix --cover o"
  "both back | saddlix --sides b"
  "kept | saddlix --content k"
  "decoded | saddlix --content = d"
  "packed plain | saddlix --objects p"
  "auto packed plain | saddlix --objects ''"
  "auto | saddlix --threads a"
  "| saddlix --margin ''"
  "--back-offset --back-scale | saddlix --back"
  "--bleed | saddlix --bl"
  "--binding --back-offset --back-scale --box --bleed | saddlix --b"
  "trim | saddlix --box t"
  "crop collation crop,fold,collation,slug | saddlix --marks c"
  "| saddlix --bleed ''"
  "| saddlix --back-offset ''"
  "| saddlix --signature 1"
  "| saddlix --password ''"
  "keys/pw.txt | saddlix --password-file keys/"
  "-x.pdf a.PDF b.pdf keys sub notes.txt | saddlix ''"
  "-x.pdf a.PDF b.pdf keys sub notes.txt | saddlix -q in.pdf ''"
  "-x.pdf a.PDF b.pdf keys sub notes.txt | saddlix --sheet a4 ''"
  "-x.pdf a.PDF b.pdf keys sub notes.txt | saddlix --recover ''"
  "b.pdf | saddlix b"
  "sub/inner.pdf | saddlix sub/"
  "notes.txt | saddlix --pages n"
  "-x.pdf | saddlix -- -"
  "-x.pdf | saddlix -q -- in.pdf -"
)
failed=0 passed=0
for c in "${cases[@]}"; do
  expected=${c%%|*} expected=${expected% }
  eval "COMP_WORDS=(${c#*|})"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _saddlix 2>/dev/null
  got="${COMPREPLY[*]}"
  if [[ $got == "$expected" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL:${c#*|}"
    echo "  expected: '$expected'"
    echo "  got:      '$got'"
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
