#!/usr/bin/env python3
"""Inclusive instructions per call of one function in a callgrind output file.

    valgrind --tool=callgrind --callgrind-out-file=OUT PROGRAM ...
    scripts/instructions-per-call.py OUT 'batch::Runner::Advance()'

Prints the calls, their inclusive instruction count and the count a call,
read from the call records (cfn=/calls=) of the file, which callgrind_annotate
does not print per call.
"""
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: instructions-per-call.py CALLGRIND_OUT FUNCTION")
    path, name = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    fid = None
    for line in lines:
        m = re.match(r"c?fn=\((\d+)\) (.*)$", line)
        if m and m.group(2) == name:
            fid = m.group(1)
            break
    if fid is None:
        sys.exit(f"{name} is not in {path}")
    calls = inclusive = 0
    for i, line in enumerate(lines):
        if line in (f"cfn=({fid})", f"cfn=({fid}) {name}") and i + 2 < len(lines):
            m = re.match(r"calls=(\d+)", lines[i + 1])
            if m:
                calls += int(m.group(1))
                inclusive += int(lines[i + 2].split()[1])
    if calls == 0:
        sys.exit(f"no call of {name} recorded in {path}")
    print(f"{calls} calls, {inclusive} instructions, {inclusive / calls:.0f} a call")


if __name__ == "__main__":
    main()
