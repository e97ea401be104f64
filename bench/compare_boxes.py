#!/usr/bin/env python3
"""Compares per-product world boxes, surface areas and volumes of our engine with the peer's.

usage: bench/compare_boxes.py [--build build] [--peer build/peer] [--worst N] [--off PERCENT]
                              [--report FILE] [--cache DIR] FILES|DIRS

For each file: products with a shape (ours, the peer's products_with_geometry), products both
give a shape to, and the share of those whose boxes agree within 1 mm + 0.1 % of the box size
(per axis, on both corners), whose areas agree within 2 % + 0.01 m2 and whose volumes agree within
2 % + 1 litre. Both sides measure volume alike: the absolute signed volume about the box's minimum
corner (the enclosed volume of a closed shape). Prints one table row per file, the overall shares,
and every product whose area or volume is off by more than --off percent (default 5); with
--worst N also the N worst boxes and missing products of each file.

With --report FILE it also writes a Markdown section: the overall agreement figures and every product
off by more than --off percent with a cause, told from what both sides measured (see cause()).
With --cache DIR each file's two measurements are kept there and reused by the next run (delete the
folder after changing either side).
"""
import argparse
import json
import os
import subprocess
import sys


def run_lines(cmd, cwd=None, cache=None):
    if cache and os.path.isfile(cache):
        with open(cache) as fh:
            return [json.loads(l) for l in fh if l.strip()]
    out = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=1800)
    lines = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            try:
                lines.append(json.loads(line))
            except json.JSONDecodeError:
                pass
    if cache:
        with open(cache, "w") as fh:
            fh.write("".join(json.dumps(l) + "\n" for l in lines))
    return lines


def agree(a, b):
    for k in range(3):
        size = max(a["max"][k] - a["min"][k], b["max"][k] - b["min"][k])
        tol = 0.001 + 0.001 * size
        if abs(a["min"][k] - b["min"][k]) > tol or abs(a["max"][k] - b["max"][k]) > tol:
            return False
    return True


def measure_agrees(ours, peer, rel, absolute):
    return abs(ours - peer) <= rel * max(abs(ours), abs(peer)) + absolute


def area_agrees(a, b):
    return measure_agrees(a["area"], b["area"], 0.02, 0.01)


def volume_agrees(a, b):
    return measure_agrees(a["volume"], b["volume"], 0.02, 0.001)


def relative_off(ours, peer):
    return abs(ours - peer) / max(abs(ours), abs(peer), 1e-12) * 100.0


# Disagreements looked into product by product: (file, GlobalId) -> (whose fault, why).
KNOWN = {
    ("bsi43_mapped-shape-with-multiple-items.ifc", "1kTvXnbbzCWw8lcMd1dR4o"):
        ("peer", "CartesianTransformationOperator3DnonUniform with Scale2 omitted: Scale2 defaults to Scale "
                 "(0.5), the peer takes 1; four 0.5 x 0.5 x 2 m boxes are 2 m3, 18 m2 (ours), not 4 m3, 28 m2"),
    ("bsi43_bath-csg-solid.ifc", "3$$o7C03j0KQeLnoj018fc"):
        ("peer", "the void's IfcRoundedRectangleProfileDef is cut with square corners by the peer (28 triangles): "
                 "1.28 - 1.8 x 0.6 x 0.7 = 0.524 m3; with the 0.2 m radii it is 0.549 m3 (ours)"),
    ("ijc_Revit2016_04.ifc", "2eNRU7xsfDKAFbRhtxZWrR"):
        ("peer", "a 2.98 x 0.12 x 3.15 m wall (at most 1.13 m3) clipped by two bounded half-spaces whose boundaries "
                 "the export wrote 304.8 times too large; their planes lie on the wall's top and bottom faces, so "
                 "nothing is removed (ours: 1.10 m3, 20 m2); the peer's 4.38 m3 from 9.8 m2 is no solid"),
    ("ijc_Revit2016_04.ifc", "10AaIFGlrFiOwI2eJc7hiw"):
        ("ours", "the clipped wall alone is 43.93 m2, 2.484 m3; its triangular opening #36920 (7.55 m2 through the "
                 "0.12 m wall) takes 0.906 m3 out but the surface grows by 0.26 m2 where it should lose about 13.7: "
                 "the cut keeps faces over the hole, closed but wrong; the peer's 27.9 m2 fits a hole"),
    ("ijc_Revit2016_04.ifc", "10AaIFGlrFiOwI2eJc7etn"):
        ("unexplained", "curved wall (outer side a circle trimmed from 270 to 88.9 degrees, through 0), no openings: "
                        "same area within 1 %, 12 % more volume than the peer's; not looked into further"),
    ("ijc_Revit2016_04.ifc", "08ntFydNPBJ9c1BiP7o9PT"):
        ("ours", "opening #19385 (two triangles meeting on a line through the clipped wall's corner) fails in the "
                 "corefinement and stays uncut; listed under the refused booleans"),
}


def cause(file, gid, o, q):
    """Whose fault a disagreement is and why: a product looked into (KNOWN), else what the figures tell."""
    if (file, gid) in KNOWN:
        return KNOWN[(file, gid)]
    same_area = area_agrees(o, q)
    if o.get("open_edges", 0) > 0:
        return ("neither" if same_area else "unexplained",
                "open surface (%d open edges): it encloses no volume; the figures depend on the corner they are "
                "taken about and on orientation, the peer's also on how it splits the items" % o["open_edges"]
                + ("" if same_area else "; the areas differ too"))
    if volume_agrees(o, q) and o["area"] > q["area"]:
        return ("ours?", "closed and the same volume, more surface: a zero-volume sheet left where an opening "
                         "meets a clipped face (extra area %.2f m2)" % (o["area"] - q["area"]))
    if volume_agrees(o, q):
        return ("peer?", "closed and the same volume, less surface than the peer's: the peer's surface has faces "
                         "inside or twice (extra area %.2f m2)" % (q["area"] - o["area"]))
    return ("unexplained", "closed shapes of different volume")


def deviation(a, b):
    return max(max(abs(a["min"][k] - b["min"][k]), abs(a["max"][k] - b["max"][k])) for k in range(3))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--peer", default="build/peer")
    ap.add_argument("--worst", type=int, default=0)
    ap.add_argument("--off", type=float, default=5.0)
    ap.add_argument("--report", help="write the agreement and the classified disagreements here (Markdown)")
    ap.add_argument("--cache", help="keep and reuse each file's measurements in this folder")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    files = []
    for p in args.paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.lower().endswith(".ifc"))
        else:
            files.append(p)
    bench = os.path.join(args.build, "bin", "geometry_bench")
    print(f"{'file':62} {'ours':>5} {'peer':>5} {'both':>5} {'box%':>7} {'area%':>7} {'vol%':>7}  unsupported")
    total_both = total_agree = total_area = total_volume = 0
    closed_both = closed_volume = 0  # products whose shape is closed on our side: a volume to agree on
    off = []  # (file, GlobalId, type, ours area, peer area, ours volume, peer volume, (whose, why))
    for f in files:
        f = os.path.abspath(f)
        cached = None
        if args.cache:
            os.makedirs(args.cache, exist_ok=True)
            cached = lambda kind: os.path.join(args.cache, os.path.basename(f) + "." + kind + ".jsonl")
        ours_lines = run_lines([bench, "--boxes", f], cache=cached and cached("ours"))
        summary = next((l for l in ours_lines if "file" in l), {})
        ours = {l["GlobalId"]: l for l in ours_lines if "GlobalId" in l}
        peer_summary = next(iter(run_lines(["node", "bench.mjs", f], cwd=args.peer, cache=cached and cached("peer_bench"))), {})
        peer = {l["globalId"]: l for l in run_lines(["node", "boxes.mjs", f], cwd=args.peer, cache=cached and cached("peer"))
                if "globalId" in l}
        both = [g for g in ours if g in peer]
        ok = [g for g in both if agree(ours[g], peer[g])]
        area_ok = [g for g in both if area_agrees(ours[g], peer[g])]
        volume_ok = [g for g in both if volume_agrees(ours[g], peer[g])]
        total_both += len(both)
        total_agree += len(ok)
        total_area += len(area_ok)
        total_volume += len(volume_ok)
        closed = [g for g in both if ours[g].get("open_edges", 0) == 0]
        closed_both += len(closed)
        closed_volume += sum(1 for g in closed if volume_agrees(ours[g], peer[g]))
        for g in both:
            o, q = ours[g], peer[g]
            if (relative_off(o["area"], q["area"]) > args.off and not area_agrees(o, q)) or \
               (relative_off(o["volume"], q["volume"]) > args.off and not volume_agrees(o, q)):
                off.append((os.path.basename(f), g, o["type"], o["area"], q["area"], o["volume"], q["volume"],
                            cause(os.path.basename(f), g, o, q)))
        share = 100.0 * len(ok) / len(both) if both else 100.0
        area_share = 100.0 * len(area_ok) / len(both) if both else 100.0
        volume_share = 100.0 * len(volume_ok) / len(both) if both else 100.0
        peer_count = peer_summary.get("products_with_geometry", len(peer))
        flag = " <" if summary.get("products_with_shape", 0) < peer_count or share < 95 else ""
        print(f"{os.path.basename(f)[:62]:62} {summary.get('products_with_shape', 0):5} {peer_count:5} {len(both):5} "
              f"{share:7.1f} {area_share:7.1f} {volume_share:7.1f}{flag}  {json.dumps(summary.get('unsupported', {}))}")
        if args.worst:
            bad = sorted((g for g in both if g not in ok), key=lambda g: -deviation(ours[g], peer[g]))
            for g in bad[: args.worst]:
                print(f"    {g} {ours[g]['type']} dev {deviation(ours[g], peer[g]):.4f} ours {ours[g]['min']} {ours[g]['max']}"
                      f" peer {peer[g]['min']} {peer[g]['max']}")
            missing = [g for g in peer if g not in ours]
            for g in missing[: args.worst]:
                print(f"    missing {g} {peer[g]['type']}")
        sys.stdout.flush()
    def pct(n):
        return 100.0 * n / total_both if total_both else 100.0
    print(f"{'all files':62} {'':5} {'':5} {total_both:5} {pct(total_agree):7.1f} {pct(total_area):7.1f} {pct(total_volume):7.1f}")
    if off:
        print(f"\nproducts whose area or volume is off by more than {args.off:g} %:")
        print(f"{'file':44} {'GlobalId':22} {'type':26} {'area ours':>10} {'peer':>10} {'vol ours':>10} {'peer':>10}  cause")
        off.sort(key=lambda r: -max(relative_off(r[3], r[4]), relative_off(r[5], r[6])))
        for r in off:
            print(f"{r[0][:44]:44} {r[1]:22} {r[2][:26]:26} {r[3]:10.3f} {r[4]:10.3f} {r[5]:10.4f} {r[6]:10.4f}  {r[7][0]}")
    closed_share = 100.0 * closed_volume / closed_both if closed_both else 100.0
    print(f"\nvolumes of closed shapes (ours without open edges): {closed_volume} of {closed_both} agree ({closed_share:.1f} %)")
    if args.report:
        write_report(args.report, args.off, total_both, pct(total_agree), pct(total_area), pct(total_volume), off,
                     (closed_both, closed_share))


def write_report(path, limit, both, box, area, volume, off, closed):
    """The figures and the classified disagreements, as a Markdown section."""
    closed_ok = [r for r in off if r[7][0] != "neither"]
    counts = {}
    for r in off:
        counts[r[7][0]] = counts.get(r[7][0], 0) + 1
    out = ["## Agreement with the peer's per-product shapes", "",
           "From `bench/compare_boxes.py --report` (products both give a shape to; area within 2 % + 0.01 m2, "
           "volume within 2 % + 1 litre, box within 1 mm + 0.1 %).", "",
           "- products: %d; boxes agree %.1f %%, areas %.1f %%, volumes %.1f %%" % (both, box, area, volume),
           "- volumes of the %d closed shapes (ours without open edges; an open surface encloses no volume): "
           "%.1f %% agree" % closed,
           "- off by more than %g %%: %d (%s); of these %d are not open surfaces" % (
               limit, len(off), ", ".join("%s %d" % kv for kv in sorted(counts.items())) or "none", len(closed_ok)),
           "- fault: ours, peer, neither (an open surface has no volume to agree on); a question mark where the "
           "figures tell the cause but the product was not looked into", ""]
    if off:
        out += ["| file | GlobalId | type | area ours | peer | volume ours | peer | fault | cause |",
                "|---|---|---|---|---|---|---|---|---|"]
        for r in off:
            out.append("| %s | %s | %s | %.3f | %.3f | %.4f | %.4f | %s | %s |" % (
                r[0], r[1].replace("$", "\\$"), r[2], r[3], r[4], r[5], r[6], r[7][0], r[7][1]))
    with open(path, "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
