#!/usr/bin/env bash
# Loads a completion script as bash does and completes with it: "--he" must
# give --help, and each further pair "WORDS=EXPECTED" the words completed
# (the last word the one being typed) must give EXPECTED.
#   check_completion.sh PROGRAM SCRIPT ["--corrector t=tracking" ...]
set -u
program=$1 script=$2
shift 2
# shellcheck disable=SC1090
source "$script" || exit 1
fn=_${program//-/_}
status=0
for pair in "--he=--help" "$@"; do
  read -r -a words <<<"${pair%%=*}"
  COMP_WORDS=("$program" "${words[@]}")
  COMP_CWORD=${#words[@]}
  COMPREPLY=()
  "$fn"
  if [ "${COMPREPLY[*]}" != "${pair#*=}" ]; then
    echo "$program ${pair%%=*}: gives \"${COMPREPLY[*]}\", not \"${pair#*=}\""
    status=1
  fi
done
exit $status
