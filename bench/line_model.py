#!/usr/bin/env python3
"""The roll line in plain Python, as a user could write it in an afternoon: the
start-up line (three driven rolls on a 992 px panel at 200 px/m), the linear
plan, the designed correction at every hand-over, the same random spacings
(the same Mersenne Twister, seeded as quillmere-batch --seed 1 seeds it) and
the same arrival clock. It is the yardstick for the speed of the C++ tick:

    time python3 bench/line_model.py 21600        # six simulated hours
    time build/batch/quillmere-batch --duration 21600 --quiet

It prints the items that entered and left, which match the batch tool's table.
Only the start-up settings are modelled; everything the window draws is left out.
"""

import random
import sys


def mt19937_state(seed):
    """The state std::mt19937(seed) starts from, for random.setstate."""
    mt = [seed & 0xFFFFFFFF]
    for i in range(1, 624):
        mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & 0xFFFFFFFF)
    return (3, tuple(mt + [624]), None)


def corr_offset(r, t):
    d = t - r["start"]
    if not d >= 0:
        return 0.0
    if not d > r["acc"]:
        return r["vel"] if r["acc"] == 0 else r["vel"] * d / r["acc"]
    if d <= r["period"] - r["dec"]:
        return r["vel"]
    if d >= r["period"]:
        return 0.0
    return r["vel"] if r["dec"] == 0 else r["vel"] * (r["period"] - d) / r["dec"]


def limit(value, lim):
    if abs(lim) >= abs(value):
        return value
    return lim * (1 if value > 0 else -1 if value < 0 else 0)


def run(duration_s, seed=1):
    n_driven, mean_d, var_d, in_vel, out_dist, out_vel = 3, 300, 100, 45, 200, 30
    max_vel, max_acc = 150.0, 90.0 * 60
    ratio, step_ms, width = 200.0, 25.0, 992
    count = n_driven + 2
    c, r_w = width // 6, (width - 2 * (width // 6)) // n_driven
    widths = [c] + [r_w] * n_driven + [c]
    lefts = [sum(widths[:i]) for i in range(count)]
    half = int(ratio * 0.07) // 2

    rate = out_vel * 1000.0 / out_dist
    vel_step = (out_vel - in_vel) / (count - 1)
    period = 60000.0 / rate
    data = []
    for i in range(count):
        nom = in_vel + i * vel_step
        data.append(dict(nom=nom, nom_dist=nom * 1000.0 / rate, period=period, start=0.0, vel=0.0, acc=0.0, dec=0.0))
    speed = [0.0] * count
    speed[0], speed[-1] = data[0]["nom"], data[-1]["nom"]

    rng = random.Random()
    rng.setstate(mt19937_state(seed))
    # Items: [pos m, dist_prev mm, roll]; the stream newest first, each roll's queue upstream first.
    stream, queues = [], [[] for _ in range(count)]
    sim_time, next_arrival, entered, left, next_spacing = 0.0, 0.0, 0, 0, 0
    outputs = []
    ticks = int(duration_s * 1000 / step_ms + 0.5)
    for _ in range(ticks):
        sim_time += step_ms
        for i in range(count - 2, 0, -1):
            speed[i] = speed[i + 1] + (corr_offset(data[i], sim_time) - vel_step)
        # The step: move, distance to the newer item, then the hand-overs.
        newer = None
        for item in stream:
            item[0] += speed[item[2]] / 60000.0 * step_ms
            if newer is not None:
                item[1] = (item[0] - newer[0]) * 1000
            newer = item
        for i in range(count):
            q = queues[i]
            if not q:
                continue
            if i > 0 and q[0][0] < (lefts[i] - half) / ratio:
                f = q.pop(0)
                f[2] = i - 1
                queues[i - 1].append(f)
            if not q:
                continue
            b = q[-1]
            if not b[0] > (lefts[i] + widths[i] - half) / ratio:
                continue
            if i + 1 < count:
                queues[i + 1].insert(0, b)
                b[2] = i + 1
                rd = data[i]
                rd["start"] = sim_time
                rd["vel"] = (-120.0 * (rd["nom_dist"] - b[1])) / rd["period"]
                acc = rd["vel"] * 120000.0 / rd["period"]
                rd["vel"] = limit(rd["vel"], max_vel)
                acc = limit(acc, max_acc)
                rd["acc"] = rd["vel"] * 60000.0 / acc if abs(acc) > 1e-20 else 0.0
                rd["dec"] = rd["acc"]
                q.pop()
            else:
                outputs.append(stream[-1][1])
                stream.pop()
                q.pop()
                left += 1
        # An arrival once it is due, one interval after the one before was due.
        if sim_time < next_arrival:
            continue
        vin = speed[0]
        due = next_arrival
        if entered == 0 or sim_time - due > step_ms:
            due = sim_time
        entered += 1
        r = (rng.getrandbits(32) >> 1) % (2 * var_d + 1)
        next_spacing = mean_d + r - var_d
        next_arrival = due + int(next_spacing * 60) / vin
        item = [vin / 60000.0 * (sim_time - due), float(next_spacing), 0]
        stream.insert(0, item)
        queues[0].insert(0, item)
    return entered, left, len(stream)


if __name__ == "__main__":
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 21600
    entered, left, on_line = run(seconds)
    print(f"items entered {entered}, left {left}, on the line {on_line}")
