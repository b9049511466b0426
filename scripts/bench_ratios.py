#!/usr/bin/env python3
"""Prints the ratio table of benchmark results.

Benchmark names are group/implementation/case...; implementations whose name starts with
"ours" are compared with every other implementation of the same group and case.  Where a
benchmark was repeated, its median is used (the machine may be shared, and one slow
repetition should not decide a ratio).
"""
import json
import sys
from collections import defaultdict


def load(paths):
    single = defaultdict(dict)
    median = defaultdict(dict)
    for path in paths:
        with open(path) as f:
            for bench in json.load(f)["benchmarks"]:
                aggregate = bench.get("run_type") == "aggregate"
                if aggregate and bench.get("aggregate_name") != "median":
                    continue
                parts = bench.get("run_name", bench["name"]).split("/")
                key = "/".join([parts[0]] + parts[2:])
                (median if aggregate else single)[key][parts[1]] = bench["cpu_time"]
    for key, impls in median.items():
        single[key].update(impls)
    return single


def main(paths):
    rows = []
    for key, impls in sorted(load(paths).items()):
        ours = sorted(i for i in impls if i.startswith("ours"))
        peers = sorted(i for i in impls if not i.startswith("ours"))
        for mine in ours:
            for peer in peers:
                rows.append((key, mine, peer, impls[mine] / impls[peer]))
    width = max((len(r[0]) for r in rows), default=10)
    print(f"{'case':<{width}}  {'ours':<16} {'peer':<10} {'ours/peer':>9}")
    for key, mine, peer, ratio in rows:
        print(f"{key:<{width}}  {mine:<16} {peer:<10} {ratio:9.2f}")


if __name__ == "__main__":
    main(sys.argv[1:])
