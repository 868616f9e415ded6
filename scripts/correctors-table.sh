#!/usr/bin/env bash
# Both correctors at four settings, seeds 1 to 3, one simulated hour each: the
# table of docs/correctors.md, as Markdown on standard output.
#   scripts/correctors-table.sh [path to quillmere-batch]
# Without an argument it takes build/batch/quillmere-batch (QUILLMERE_BATCH
# overrides it).
set -euo pipefail
cd "$(dirname "$0")/.."
batch=${1:-${QUILLMERE_BATCH:-build/batch/quillmere-batch}}

settings=(
  "start-up|"
  "9 rolls, 300 +- 299 mm|--rolls 9 --mean-dist 300 --var-dist 299"
  "max acc 20 m/min per s|--max-acc 20"
  "1 driven roll|--rolls 1"
)

echo "| settings | corrector | seed | within ±1 mm | pitch grid ±1 mm | out mean mm | min distance mm | slowest driven m/min | violation ticks (speed + acc) | empty slots | in / out per min |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for entry in "${settings[@]}"; do
  name=${entry%%|*}
  options=${entry#*|}
  # One sweep row per corrector and seed, the seed varying fastest.
  # shellcheck disable=SC2086
  "$batch" --duration 3600 $options --sweep corrector=draft,tracking --sweep seed=1:3:1 --quiet 2>/dev/null |
    awk -F, -v name="$name" '
      NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
      function v(k) { return $(col[k]) }
      function emit(c, seed, w, p, m, d, s, viol, slots, tin, tout) {
        printf "| %s | %s | %s | %.2f %% | %.2f %% | %.2f | %.1f | %.2f | %d | %d | %.2f / %.2f |\n",
               name, c, seed, 100 * w, 100 * p, m, d, s, viol, slots, tin, tout
      }
      {
        c = v("corrector")
        emit(c, v("seed"), v("within_1_mm_share"), v("pitch_within_1_mm_share"), v("out_mean_mm"),
             v("min_distance_mm"), v("driven_min_speed_m_min"), v("speed_violation_ticks") + v("acc_violation_ticks"),
             v("empty_slots"), v("throughput_in_per_min"), v("throughput_out_per_min"))
        n[c]++; w[c] += v("within_1_mm_share"); p[c] += v("pitch_within_1_mm_share"); m[c] += v("out_mean_mm")
        if (!(c in d) || v("min_distance_mm") < d[c]) d[c] = v("min_distance_mm")
        if (!(c in s) || v("driven_min_speed_m_min") < s[c]) s[c] = v("driven_min_speed_m_min")
        viol[c] += v("speed_violation_ticks") + v("acc_violation_ticks"); slots[c] += v("empty_slots")
        tin[c] += v("throughput_in_per_min"); tout[c] += v("throughput_out_per_min")
        if (n[c] == 3)
          emit("**" c "**", "**mean**", w[c] / 3, p[c] / 3, m[c] / 3, d[c], s[c], viol[c] / 3, slots[c] / 3,
               tin[c] / 3, tout[c] / 3)
      }'
done
