#!/usr/bin/env bash
# The verdict's estimate against the tracking corrector's measured share within
# 1 mm, over rolls 1 to 9, Max Acc 10 to 300 m/min per s and variation 0 to
# 299 mm (the other settings at their start-up values), three seeds of ten
# simulated minutes per cell: the summary and the tables of docs/feasibility.md,
# as Markdown on standard output.
#   scripts/calibrate-verdict.sh [path to quillmere-batch]
# Without an argument it takes build/batch/quillmere-batch (QUILLMERE_BATCH
# overrides it); JOBS (6) parallel runs; CSV=FILE keeps the sweep's rows,
# FROM_CSV=FILE makes the tables from such rows without running again.
set -euo pipefail
cd "$(dirname "$0")/.."
batch=${1:-${QUILLMERE_BATCH:-build/batch/quillmere-batch}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grid=(--sweep rolls=1:9:1 --sweep max-acc=10:300:10 --sweep var-dist=0:299:23)
if [ -n "${FROM_CSV:-}" ]; then cp "$FROM_CSV" "$work/grid.csv"; else
"$batch" --corrector tracking "${grid[@]}" --seeds 3 --duration 600 --jobs "${JOBS:-6}" --quiet \
  --sweep-csv "$work/grid.csv" 2>/dev/null || [ $? = 3 ]
fi
[ -z "${CSV:-}" ] || cp "$work/grid.csv" "$CSV"

echo "Command: \`scripts/calibrate-verdict.sh\` (the grid: \`quillmere-batch --corrector tracking ${grid[*]} --seeds 3 --duration 600\`)"
echo
awk -F, '
NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
$col["status"] != "ok" { skipped++; next }
{
  n = $col["rolls"]; a = $col["max_acc_m_min_s"]; v = $col["var_dist_mm"]
  m = $col["mean_within_1_mm_share"]; e = $col["mean_estimate_within_1_mm_share"]; f = $col["feasibility"]
  cells++; d = m - e; if (d < 0) d = -d
  if (d <= 0.05) within++
  if (d > worst) { worst = d; worstAt = n " rolls, Max Acc " a ", ± " v " mm: measured " m ", estimate " e }
  if (f == "reachable") { reach++; if (m < 0.99) wrong++; if (lowest == "" || m < lowest) lowest = m }
  key = n SUBSEP a SUBSEP v; meas[key] = m; est[key] = e; verdict[key] = f
}
END {
  printf "| cells | estimate within 5 points of the measured share | \"reachable\" | \"reachable\" below 99 %% measured | lowest measured where \"reachable\" | largest miss |\n"
  printf "|---|---|---|---|---|---|\n"
  printf "| %d | %d (%.1f %%) | %d | %d | %.4f | %.3f (%s) |\n\n", cells, within, 100 * within / cells, reach, wrong, lowest, worst, worstAt
  if (skipped) printf "%d cells had no figures.\n\n", skipped
  split("1 2 3 5 9", rolls, " "); split("10 30 60 90 150 300", accs, " ")
  nv = 0; for (x = 0; x <= 299; x += 23) vs[++nv] = x
  for (r = 1; r <= 5; r++) {
    printf "%d %s: measured / estimate, R where \"reachable\"\n\n| ± mm |", rolls[r], rolls[r] == 1 ? "roll" : "rolls"
    for (j = 1; j <= 6; j++) printf " Max Acc %d |", accs[j]
    printf "\n|---|"; for (j = 1; j <= 6; j++) printf "---|"; printf "\n"
    for (i = 1; i <= nv; i++) {
      printf "| %d |", vs[i]
      for (j = 1; j <= 6; j++) {
        k = rolls[r] SUBSEP accs[j] SUBSEP vs[i]
        printf " %.3f / %.3f%s |", meas[k], est[k], verdict[k] == "reachable" ? " R" : ""
      }
      printf "\n"
    }
    printf "\n"
  }
}' "$work/grid.csv"
