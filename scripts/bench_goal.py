#!/usr/bin/env python3
"""Checks a transcoding benchmark run against the conversions' speed goal.

The goal, for every conversion, text and implementation of ours, from 1 KiB of text up: at
most half of ICU's time (0.3 of it from 64 KiB up), and at most a third of iconv's.  The
ratios are those of scripts/bench_ratios.py (the medians of the repetitions).  Prints one
table (conversion and text down, the ratios of the record function of the conversion, the
first implementation of ours that is not TStr, across) and then every comparison, of any
implementation of ours, that misses the goal.  Given the results of several runs of the same
level, a ratio that differs between them is printed as the range of the runs, and a
comparison misses the goal when it misses it in any run.
Usage: bench_goal.py RESULTS.json [RESULTS.json...]
"""
import sys
from collections import defaultdict

from bench_ratios import load, rows_of

SIZES = (64, 1024, 16384, 1048576)
SIZE_NAMES = {64: "64 B", 1024: "1 KiB", 16384: "16 KiB", 1048576: "1 MiB"}


def limit(peer, size):
    """The highest ratio the goal allows against peer at size, or None where it sets none."""
    if size < 1024:
        return None
    if peer == "icu":
        return 0.3 if size >= 65536 else 0.5
    if peer == "iconv":
        return 1 / 3
    return None


def parse(runs):
    """(conversion, text, size, ours, peer) -> [ratio of each run]"""
    ratios = defaultdict(list)
    for rows in runs:
        for key, mine, peer, ratio, *_ in rows:
            conversion, text, size = key.split("/")
            ratios[(conversion, text, int(size), mine, peer)].append(ratio)
    return ratios


def shown(values):
    low, high = f"{min(values):.2f}", f"{max(values):.2f}"
    return low if low == high else f"{low}-{high}"


def record_function(ratios, conversion):
    ours = sorted({k[3] for k in ratios if k[0] == conversion and k[3] != "ours-TStr"})
    return ours[0] if ours else "ours-TStr"


def print_table(ratios):
    columns = [("icu", s) for s in SIZES] + [("iconv", 1024), ("iconv", 1048576)]
    print("| conversion | text | ours | " +
          " | ".join(f"{peer} {SIZE_NAMES[s]}" for peer, s in columns) + " |")
    print("|---" * (3 + len(columns)) + "|")
    texts = defaultdict(set)
    for conversion, text, *_ in ratios:
        texts[conversion].add(text)
    for conversion in sorted(texts):
        mine = record_function(ratios, conversion)
        for text in sorted(texts[conversion]):
            cells = []
            for peer, size in columns:
                values = ratios.get((conversion, text, size, mine, peer))
                if not values:
                    cells.append("-")
                    continue
                most = limit(peer, size)
                mark = "" if most is None or max(values) <= most else " *"
                cells.append(shown(values) + mark)
            print(f"| {conversion} | {text} | {mine} | " + " | ".join(cells) + " |")


def misses(ratios):
    for (conversion, text, size, mine, peer), values in sorted(ratios.items()):
        most = limit(peer, size)
        if most is not None and max(values) > most:
            yield f"{conversion}/{text}/{size} {mine} against {peer}: {shown(values)} (goal {most:.2f})"


def main(paths):
    ratios = parse([list(rows_of(load([path]))) for path in paths])
    print_table(ratios)
    checked = sum(1 for k in ratios if limit(k[4], k[2]) is not None)
    missed = list(misses(ratios))
    print(f"\nGoal met by {checked - len(missed)} of {checked} comparisons (* in the table: missed).")
    for line in missed:
        print("  missed: " + line)


if __name__ == "__main__":
    main(sys.argv[1:])
