#!/usr/bin/env python3
"""The fewest items landed off the pitch grid early that a line's hold allows.

Reads items files (quillmere-batch --items-csv) and, from their measured items'
input distances alone, works out how many of them must land early, off the
pitch grid, whatever the corrector does, when an item's time on the line can
only lie between the shortest and the longest transit and an item landed early
frees at most a share of the period (it lands at least 1 - that share of a
pitch behind the one before):

    scripts/hold-bound.py [--period-ms 400] [--in-speed 45] [--shortest-ms 3880]
                          [--longest-ms 8684] [--frees 0.5] [--start-ms 5560] items.csv...

Over a stretch of items whose input gaps fall short of the periods by D the
transit can take up at most longest - shortest, so the stretch needs at least
(D - (longest - shortest)) / (frees x period) early items; its best set of
disjoint stretches gives the bound, which counts each stretch's items as a
fraction. Counted in whole items (least_early_whole): from a transit of
start, every item one period after the one before, an item landed early (it
frees its share of a period) only when its transit would pass the longest,
and a slot left empty (a period more) only when it would fall below the
shortest. The same walk carrying the landings of the run itself
(early_carried): each item's output distance off its slot, or off half a pitch
behind the one before for an item landed early, moves the transit of every
item behind it, as a corrector that keeps each item a pitch behind the one
ahead must; it counts the early items the run's own landing errors cost. The
defaults are the start-up settings with the tracking corrector's bounds
(docs/correctors.md, "Accuracy over twenty seeds").
"""
import argparse
import csv
import sys


def least(shortfalls, per_ms, span_ms):
    """Max over disjoint stretches of the sum of (sum of shortfalls - span) / per."""
    best = 0.0
    total = 0.0
    best_before = 0.0  # max over ends j of best(j) - total(j) / per
    for s in shortfalls:
        total += s
        best = max(best, (total - span_ms) / per_ms + best_before)
        best_before = max(best_before, best - total / per_ms)
    return best


def whole_early(walk, start_ms, shortest_ms, longest_ms, frees_ms, period_ms, late_ms=None):
    """Early items among the measured ones, the transit walked item by item;
    late_ms, where given, holds each item's landing error behind its slot, ms."""
    transit, early = start_ms, 0
    for k, (shortfall, measured) in enumerate(walk):
        transit += shortfall
        if transit > longest_ms:
            transit -= frees_ms
            early += measured
        if late_ms is not None:
            transit += late_ms[k]
        while transit < shortest_ms:
            transit += period_ms
    return early


def landing_late_ms(every, period_ms, out_mm_per_ms, frees):
    """Each item's landing behind its slot, ms: off the nearest whole pitch
    behind the one before, or, landed early, off 1 - frees of a pitch."""
    pitch_mm = period_ms * out_mm_per_ms
    late = [0.0] * len(every)
    for k in range(1, len(every)):
        d = every[k - 1].get("output_distance_mm")
        if not d:
            continue
        d = float(d)
        slot = max(1, round(d / pitch_mm)) * pitch_mm
        if d < (1 - frees / 2) * pitch_mm:
            slot = (1 - frees) * pitch_mm
        late[k] = (d - slot) / out_mm_per_ms
    return late


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--period-ms", type=float, default=400.0, help="output period, ms (out distance / out speed)")
    ap.add_argument("--in-speed", type=float, default=45.0, help="input conveyor speed, m/min")
    ap.add_argument("--shortest-ms", type=float, default=3880.0, help="shortest transit from Roll 1 to Last, ms")
    ap.add_argument("--longest-ms", type=float, default=8684.0, help="longest transit from Roll 1 to Last, ms")
    ap.add_argument("--frees", type=float, default=0.5, help="share of a period an early item frees at most")
    ap.add_argument("--out-speed", type=float, default=30.0, help="output speed (Last), m/min")
    ap.add_argument("--start-ms", type=float, default=5560.0, help="transit of the first item, ms (the nominal one)")
    ap.add_argument("items", nargs="+", help="items files (--items-csv)")
    a = ap.parse_args()
    if not (a.period_ms > 0 and a.in_speed > 0 and a.out_speed > 0 and a.longest_ms >= a.shortest_ms and 0 < a.frees <= 1):
        sys.exit("hold-bound.py: the period, the speeds and the share freed must be above 0, "
                 "and the longest transit at least the shortest")
    span = a.longest_ms - a.shortest_ms
    mm_per_ms = a.in_speed / 60.0
    print("file,measured,least_early,best_pitch_within_share,least_early_whole,whole_pitch_within_share,early_carried")
    shares, wholes = [], []
    for path in a.items:
        try:
            with open(path, newline="") as f:
                every = [r for r in csv.DictReader(f) if r.get("input_distance_mm")]
            rows = [r for r in every if r.get("measured") == "1"]
            short = [a.period_ms - float(r["input_distance_mm"]) / mm_per_ms for r in rows]
            walk = [(a.period_ms - float(r["input_distance_mm"]) / mm_per_ms, r.get("measured") == "1") for r in every]
        except (OSError, ValueError, csv.Error) as e:
            sys.exit(f"hold-bound.py: {path}: {e}")
        if not rows:
            print(f"{path},0,,,,,")
            continue
        early = least(short, a.frees * a.period_ms, span)
        whole = whole_early(walk, a.start_ms, a.shortest_ms, a.longest_ms, a.frees * a.period_ms, a.period_ms)
        late = landing_late_ms(every, a.period_ms, a.out_speed / 60.0, a.frees)
        carried = whole_early(walk, a.start_ms, a.shortest_ms, a.longest_ms, a.frees * a.period_ms, a.period_ms, late)
        n = len(rows)
        shares.append(1 - early / n)
        wholes.append(1 - whole / n)
        print(f"{path},{n},{early:.1f},{1 - early / n:.4f},{whole},{1 - whole / n:.4f},{carried}")
    if len(shares) > 1:
        print(f"mean,,,{sum(shares) / len(shares):.4f},,{sum(wholes) / len(wholes):.4f}")
        print(f"lowest,,,{min(shares):.4f},,{min(wholes):.4f}")


if __name__ == "__main__":
    main()
