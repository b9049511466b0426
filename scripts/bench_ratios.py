#!/usr/bin/env python3
"""Prints the ratio table of benchmark results.

Benchmark names are group/implementation/case...; implementations whose name starts with
"ours" are compared with every other implementation of the same group and case.  Each
benchmark's time is the median of its repetitions (the machine may be shared, and one slow
repetition should not decide a ratio); the spread is the lowest and highest ratio of the
repetitions paired in the order they ran; the two medians are printed beside the ratio.
Benchmarks that time programs of their own
report the programs' time (Google Benchmark's manual time) and their peak memory
("peak_bytes"), whose ratio is printed too.
"""
import json
import statistics
import sys
from collections import defaultdict

TIME_SUFFIXES = ("manual_time", "real_time")
UNITS = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}


def duration(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e3), ("us", 1e6)):
        if seconds * scale >= 1:
            return f"{seconds * scale:.3g} {unit}"
    return f"{seconds * 1e9:.3g} ns"


def load(paths):
    """(group/case) -> implementation -> {"times": [seconds...], "peak": bytes or None}"""
    results = defaultdict(lambda: defaultdict(lambda: {"times": [], "peak": None}))
    for path in paths:
        with open(path) as f:
            text = f.read()
        if not text.strip():
            continue  # a program whose benchmarks the filter left out writes nothing
        for bench in json.loads(text)["benchmarks"]:
            if bench.get("run_type") == "aggregate" or bench.get("error_occurred"):
                continue
            parts = bench.get("run_name", bench["name"]).split("/")
            timed_by_hand = parts[-1] in TIME_SUFFIXES
            if timed_by_hand:
                parts = parts[:-1]
            key = "/".join([parts[0]] + parts[2:])
            entry = results[key][parts[1]]
            time = bench["real_time" if timed_by_hand else "cpu_time"]
            entry["times"].append(time / UNITS[bench["time_unit"]])
            if "peak_bytes" in bench:
                entry["peak"] = max(entry["peak"] or 0, bench["peak_bytes"])
    return results


def rows_of(results):
    for key, impls in sorted(results.items()):
        ours = sorted(i for i in impls if i.startswith("ours"))
        peers = sorted(i for i in impls if not i.startswith("ours"))
        for mine in ours:
            for peer in peers:
                a, b = impls[mine], impls[peer]
                mine_time = statistics.median(a["times"])
                peer_time = statistics.median(b["times"])
                paired = [x / y for x, y in zip(a["times"], b["times"])]
                peak = a["peak"] / b["peak"] if a["peak"] and b["peak"] else None
                yield (key, mine, peer, mine_time / peer_time, min(paired), max(paired), peak,
                       mine_time, peer_time)


def main(paths):
    rows = list(rows_of(load(paths)))
    width = max((len(r[0]) for r in rows), default=10)
    print(f"{'case':<{width}}  {'ours':<16} {'peer':<14} {'ours/peer':>9}  {'spread':>11}"
          f"  {'ours time':>10} {'peer time':>10}  {'peak ours/peer':>14}")
    for key, mine, peer, ratio, low, high, peak, mine_time, peer_time in rows:
        peak_text = f"{peak:14.2f}" if peak is not None else ""
        print(f"{key:<{width}}  {mine:<16} {peer:<14} {ratio:9.2f}  {low:5.2f}-{high:<5.2f}"
              f"  {duration(mine_time):>10} {duration(peer_time):>10}  {peak_text}")


if __name__ == "__main__":
    main(sys.argv[1:])
