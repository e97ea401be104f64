#!/usr/bin/env python3
"""Writes a synthetic IFC4 model of walls cut by tilted polygonally bounded half-spaces, for
boolean_bench (the figures to watch are "bounded_half_space" median_ms and mean_ms).

usage: bench/gen_bounded_half_spaces.py OUT.ifc [--walls N]

Every fourth wall of each kind, in turn: a gable (two half-spaces meeting at the ridge), a
saw-tooth roof (a chain of five, neighbours sharing a prism side), a single pitch whose boundary
covers the whole wall, and a notch (a boundary over the middle of the wall only). 44 walls give
99 bounded half-spaces (the default). Lengths in millimetres.
"""
import argparse
import math


class Writer:
    def __init__(self):
        self.lines = []
        self.next_id = 100

    def add(self, text):
        i = self.next_id
        self.next_id += 1
        self.lines.append(f"#{i}={text};")
        return f"#{i}"

    def point(self, *c):
        return self.add("IFCCARTESIANPOINT((" + ",".join(f"{v:.6f}" for v in c) + "))")

    def direction(self, *c):
        return self.add("IFCDIRECTION((" + ",".join(f"{v:.6f}" for v in c) + "))")

    def placement(self, at, z=None):
        return self.add(f"IFCAXIS2PLACEMENT3D({self.point(*at)},{self.direction(*z) if z else '$'},$)")

    def bounded(self, origin, normal, x0, x1, y0, y1):
        plane = self.add(f"IFCPLANE({self.placement(origin, normal)})")
        corners = [self.point(x0, y0), self.point(x1, y0), self.point(x1, y1), self.point(x0, y1)]
        loop = self.add("IFCPOLYLINE((" + ",".join(corners + corners[:1]) + "))")
        return self.add(f"IFCPOLYGONALBOUNDEDHALFSPACE({plane},.F.,{self.placement((0, 0, 0))},{loop})")


def guid(n):
    chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$"
    s = ""
    for _ in range(22):
        s = chars[n % 64] + s
        n //= 64
    return "1" + s[1:]


def roof(length, kind, k):
    """Bounded half-spaces (plane point, normal, x range) for one wall kind; wall along x from 0."""
    rise = 0.3 + 0.05 * (k % 5)
    if kind == 0:  # gable
        ridge = length / 2
        return [((0, 0, 1500), (-rise, 0, 1), 0, ridge + 0.0), ((length, 0, 1500), (rise, 0, 1), ridge, length + 10)]
    if kind == 1:  # saw-tooth, neighbours share a side
        step = length / 5
        return [((i * step, 0, 2000 + 100 * i), (-rise * (-1) ** i, 0.05, 1), i * step - (10 if i == 0 else 0),
                 (i + 1) * step + (10 if i == 4 else 0)) for i in range(5)]
    if kind == 2:  # single pitch over the whole wall
        return [((0, 0, 2500), (rise, 0.02, 1), -10, length + 10)]
    return [((length / 2, 0, 3000), (0.1, 0, 1), length / 3, 2 * length / 3)]  # notch in the middle


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--walls", type=int, default=44)
    args = ap.parse_args()
    w = Writer()
    walls = []
    length, thickness, height = 6000.0, 200.0, 4000.0
    for n in range(args.walls):
        kind, k = n % 4, n // 4
        profile = w.add(f"IFCRECTANGLEPROFILEDEF(.AREA.,$,{w.add(f'IFCAXIS2PLACEMENT2D({w.point(length / 2, 0)},$)')},"
                        f"{length:.1f},{thickness:.1f})")
        body = w.add(f"IFCEXTRUDEDAREASOLID({profile},{w.placement((0, 0, 0))},{w.direction(0, 0, 1)},{height:.1f})")
        for origin, normal, x0, x1 in roof(length, kind, k):
            scale = math.sqrt(sum(c * c for c in normal))
            normal = tuple(c / scale for c in normal)
            body = w.add(f"IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,{body},"
                         f"{w.bounded(origin, normal, x0, x1, -thickness, thickness)})")
        rep = w.add(f"IFCSHAPEREPRESENTATION(#20,'Body','Clipping',({body}))")
        shape = w.add(f"IFCPRODUCTDEFINITIONSHAPE($,$,({rep}))")
        at = w.placement((0, n * 1000.0, 0))
        local = w.add(f"IFCLOCALPLACEMENT(#51,{at})")
        walls.append(w.add(f"IFCWALL('{guid(1000 + n)}',$,'Wall {n}',$,$,{local},{shape},$,.STANDARD.)"))
    w.add(f"IFCRELCONTAINEDINSPATIALSTRUCTURE('{guid(99)}',$,$,$,({','.join(walls)}),#50)")
    with open(args.out, "w") as f:
        f.write("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [ReferenceView]'),'2;1');\n"
                "FILE_NAME('bounded_half_spaces.ifc','2026-12-15T00:00:00',('bench'),('ifc2vexl'),'generator','generator','');\n"
                "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
                "#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'Project',$,$,$,$,(#20),#7);\n"
                "#2=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n#7=IFCUNITASSIGNMENT((#2));\n"
                "#10=IFCCARTESIANPOINT((0.,0.,0.));\n#11=IFCAXIS2PLACEMENT3D(#10,$,$);\n"
                "#20=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#11,$);\n"
                "#30=IFCSITE('2O2Fr$t4X7Zf8NOew3FLOH',$,'Site',$,$,#31,$,$,.ELEMENT.,$,$,$,$,$);\n"
                "#31=IFCLOCALPLACEMENT($,#11);\n"
                "#40=IFCBUILDING('2O2Fr$t4X7Zf8NOew3FLKI',$,'Building',$,$,#41,$,$,.ELEMENT.,$,$,$);\n"
                "#41=IFCLOCALPLACEMENT(#31,#11);\n"
                "#50=IFCBUILDINGSTOREY('2O2Fr$t4X7Zf8NOew3FLK1',$,'Ground floor',$,$,#51,$,$,.ELEMENT.,0.);\n"
                "#51=IFCLOCALPLACEMENT(#41,#11);\n"
                "#60=IFCRELAGGREGATES('1pPHnf7cXCpPsNEnQf8_6B',$,$,$,#1,(#30));\n"
                "#61=IFCRELAGGREGATES('1pPHnf7cXCpPsNEnQf8_6C',$,$,$,#30,(#40));\n"
                "#62=IFCRELAGGREGATES('1pPHnf7cXCpPsNEnQf8_6D',$,$,$,#40,(#50));\n")
        f.write("\n".join(w.lines))
        f.write("\nENDSEC;\nEND-ISO-10303-21;\n")


if __name__ == "__main__":
    main()
