#!/usr/bin/env python3
"""Compares per-product world boxes of our engine with the peer's.

usage: bench/compare_boxes.py [--build build] [--peer build/peer] FILES|DIRS

For each file: products with a shape (ours, the peer's products_with_geometry), products both
give a shape to, and the share of those whose boxes agree within 1 mm + 0.1 % of the box size
(per axis, on both corners). Prints one table row per file and, with --worst N, the worst
products of each file.
"""
import argparse
import json
import os
import subprocess
import sys


def run_lines(cmd, cwd=None):
    out = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=1800)
    lines = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            try:
                lines.append(json.loads(line))
            except json.JSONDecodeError:
                pass
    return lines


def agree(a, b):
    for k in range(3):
        size = max(a["max"][k] - a["min"][k], b["max"][k] - b["min"][k])
        tol = 0.001 + 0.001 * size
        if abs(a["min"][k] - b["min"][k]) > tol or abs(a["max"][k] - b["max"][k]) > tol:
            return False
    return True


def deviation(a, b):
    return max(max(abs(a["min"][k] - b["min"][k]), abs(a["max"][k] - b["max"][k])) for k in range(3))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--peer", default="build/peer")
    ap.add_argument("--worst", type=int, default=0)
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    files = []
    for p in args.paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.lower().endswith(".ifc"))
        else:
            files.append(p)
    bench = os.path.join(args.build, "bin", "geometry_bench")
    print(f"{'file':62} {'ours':>5} {'peer':>5} {'both':>5} {'agree%':>7}  unsupported")
    total_both = total_agree = 0
    for f in files:
        f = os.path.abspath(f)
        ours_lines = run_lines([bench, "--boxes", f])
        summary = next((l for l in ours_lines if "file" in l), {})
        ours = {l["GlobalId"]: l for l in ours_lines if "GlobalId" in l}
        peer_summary = next(iter(run_lines(["node", "bench.mjs", f], cwd=args.peer)), {})
        peer = {l["globalId"]: l for l in run_lines(["node", "boxes.mjs", f], cwd=args.peer) if "globalId" in l}
        both = [g for g in ours if g in peer]
        ok = [g for g in both if agree(ours[g], peer[g])]
        total_both += len(both)
        total_agree += len(ok)
        share = 100.0 * len(ok) / len(both) if both else 100.0
        peer_count = peer_summary.get("products_with_geometry", len(peer))
        flag = " <" if summary.get("products_with_shape", 0) < peer_count or share < 95 else ""
        print(f"{os.path.basename(f)[:62]:62} {summary.get('products_with_shape', 0):5} {peer_count:5} {len(both):5} "
              f"{share:7.1f}{flag}  {json.dumps(summary.get('unsupported', {}))}")
        if args.worst:
            bad = sorted((g for g in both if g not in ok), key=lambda g: -deviation(ours[g], peer[g]))
            for g in bad[: args.worst]:
                print(f"    {g} {ours[g]['type']} dev {deviation(ours[g], peer[g]):.4f} ours {ours[g]['min']} {ours[g]['max']}"
                      f" peer {peer[g]['min']} {peer[g]['max']}")
            missing = [g for g in peer if g not in ours]
            for g in missing[: args.worst]:
                print(f"    missing {g} {peer[g]['type']}")
        sys.stdout.flush()
    share = 100.0 * total_agree / total_both if total_both else 100.0
    print(f"{'all files':62} {'':5} {'':5} {total_both:5} {share:7.1f}")


if __name__ == "__main__":
    main()
