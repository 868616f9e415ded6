#!/usr/bin/env bash
# Runs two quillmere-batch builds over the same option sets and compares every
# output byte for byte: the table, the JSON, the items CSV, the speeds CSV at
# every tick, standard error and the exit status. A sweep is compared by its CSV.
# The physical line's sets (its drives and grip, binding and not, both
# correctors, examples/line.json, flights under the draft, sensors with noise
# and latency under both correctors) are counted on a
# line of their own.
#   scripts/compare-outputs.sh OLD/quillmere-batch NEW/quillmere-batch
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
line=$(realpath "$(dirname "$0")/../examples/line.json")
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
printf '%s\n' 300 120 45 610 80 200 75 260 33 199 500 410 > "$work/trace.txt"
sets=(
  "--duration 900"
  "--duration 900 --corrector tracking"
  "--duration 600 --mean-dist 300 --var-dist 299 --rolls 9"
  "--duration 300 --in-speed 9999 --mean-dist 100 --var-dist 99"
  "--duration 300 --time-ratio 7"
  "--duration 3600 --time-ratio 99999"
  "--duration 600 --max-vel 0"
  "--duration 600 --max-acc 0"
  "--duration 600 --max-acc 0 --corrector tracking"
  "--duration 600 --max-acc 20 --corrector tracking"
  "--duration 600 --rolls 1"
  "--duration 600 --space-ratio 37"
  "--items 300 --seed 7"
  "--input-distances TRACE --warmup 0"
  "--duration 300 --compare draft,tracking"
  "--duration 200 --seeds 4 --jobs 2"
)
sensed="--sensor-noise 0.5 --sensor-latency 25"
binding="--roll-speed-range 0:120 --roll-max-acc 300 --roll-max-jerk 6000"
physical=(
  "--duration 600 --cycle-ms 25"
  "--duration 600 --cycle-ms 25 --corrector tracking"
  "--duration 600 --cycle-ms 25 --grip 100 --roll-speed-range -1e5:1e5 --roll-max-acc 1e7 --roll-max-jerk 1e9"
  "--duration 600 --cycle-ms 25 --grip 0.3"
  "--duration 600 --cycle-ms 25 $binding"
  "--duration 600 --cycle-ms 25 --grip 0.3 $binding"
  "--duration 600 --cycle-ms 25 --grip 0.3 $binding --corrector tracking"
  "--duration 600 --cycle-ms 10 --roll-lengths 250 --rolls 6 --grip 0.05 --var-dist 150"
  "--duration 600 --line LINE"
  "--duration 600 --line LINE --corrector tracking"
  "--duration 300 --line LINE --compare draft,tracking"
  "--duration 600 --cycle-ms 25 --flight-pitch 200 --flight-phase 30 --flight-tolerance 30"
  "--duration 600 --cycle-ms 25 $sensed --seed 1"
  "--duration 600 --cycle-ms 25 $sensed --seed 2"
  "--duration 600 --cycle-ms 25 $sensed --seed 3"
  "--duration 600 --cycle-ms 25 $sensed --seed 1 --corrector tracking"
  "--duration 600 --cycle-ms 25 $sensed --seed 2 --corrector tracking"
  "--duration 600 --cycle-ms 25 $sensed --seed 3 --corrector tracking"
  "--duration 600 --cycle-ms 25 --grip 0.3 $binding --sensor-noise 0.5 --sensor-latency 10"
  "--duration 600 --cycle-ms 25 --sensor-noise 0.5 --sensor-latency 60 --sensor-at 50,51,400,700,4800 --corrector tracking"
)
fail=0
physfail=0
run() { # bin tag args...
  local bin=$1 tag=$2; shift 2
  local d="$work/$tag"; mkdir -p "$d"
  local csv=(--items-csv items.csv --speeds-csv speeds.csv)
  case " $* " in *" --compare "*|*" --seeds "*) csv=() ;; esac
  (cd "$d" && "$bin" "$@" --quiet "${csv[@]}" >table.txt 2>err.txt; echo $? >rc.txt)
  (cd "$d" && "$bin" "$@" --quiet --json >json.txt 2>/dev/null)
}
i=0
compare() { # set tag
  local s=$1 tag=$2
  s=${s//TRACE/$work/trace.txt}
  s=${s//LINE/$line}
  # shellcheck disable=SC2086
  run "$old" "old$tag" $s
  # shellcheck disable=SC2086
  run "$new" "new$tag" $s
  local f differ=0
  for f in table.txt err.txt rc.txt items.csv speeds.csv json.txt; do
    if [ -e "$work/old$tag/$f" ] || [ -e "$work/new$tag/$f" ]; then
      if ! cmp -s "$work/old$tag/$f" "$work/new$tag/$f"; then
        echo "DIFFER: $s: $f"; differ=1
      fi
    fi
  done
  return $differ
}
for s in "${sets[@]}"; do
  i=$((i + 1))
  compare "$s" "$i" || fail=1
done
i=0
for s in "${physical[@]}"; do
  i=$((i + 1))
  compare "$s" "p$i" || physfail=1
done
for b in old new; do
  bin=$old; [ $b = new ] && bin=$new
  (cd "$work" && "$bin" --sweep max-acc=10:90:40 --sweep rolls=2:3:1 --seeds 2 --duration 200 --quiet \
     --sweep-csv "$b-sweep.csv" >/dev/null 2>&1)
done
cmp -s "$work/old-sweep.csv" "$work/new-sweep.csv" || { echo "DIFFER: sweep"; fail=1; }
[ $fail = 0 ] && echo "identical: ${#sets[@]} option sets and a sweep"
[ $physfail = 0 ] && echo "identical: ${#physical[@]} physical line sets"
[ $fail = 0 ] && [ $physfail = 0 ]
