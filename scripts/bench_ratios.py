#!/usr/bin/env python3
"""Prints the ratio table of benchmark results.

Benchmark names are group/implementation/case...; implementations whose name starts with
"ours" are compared with every other implementation of the same group and case.
"""
import json
import sys
from collections import defaultdict


def load(paths):
    times = defaultdict(dict)
    for path in paths:
        with open(path) as f:
            for bench in json.load(f)["benchmarks"]:
                if bench.get("run_type") == "aggregate":
                    continue
                parts = bench["name"].split("/")
                key = "/".join([parts[0]] + parts[2:])
                times[key][parts[1]] = bench["cpu_time"]
    return times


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
