#!/usr/bin/env python3
"""Mutation campaign against the real program.

Takes the real models (../shared/ifc beside the source tree, or --corpus), makes mutated inputs
from them and runs build/bin/ifc2vexl on each, in parallel, in a temporary folder, with a timeout
per input. Every run is classified:

  crash          a signal, an exit status other than 255, or no message at all
  hang           the timeout passed (the stacks of the threads are taken with gdb before the kill)
  error          an error report (fine for a broken input; an internal error is a finding)
  done           "Done." with whole output files
  nonfinite      "Done." with a position in the scene that is NaN or infinite
  partial        "Done." with objects of the unmutated model's scene missing, and no report line
  opened         "Done." with an object whose mesh was closed in the unmutated scene and is open now
  broken-output  "Done." with a .vexl that is no whole ZIP or breaks the format's invariants, or
                 a _data.json that does not parse

Findings are de-duplicated by signature (signal and top frames of the program, or class, mutation
and entity) and kept under OUT/findings/<signature>/ with the first input that showed them, the
program's output and a description (info.json). OUT/runs.jsonl has one line per input and
OUT/summary.txt the table printed at the end. Known faults are marked as such by the rules in
KNOWN_RULES.

The program pauses 5 s at its end: the tool compiles a small shim (cc, into OUT) that makes
nanosleep, clock_nanosleep, sleep and usleep return at once and LD_PRELOADs it. The random
choices come from --seed, so a run with the same seed, corpus and program makes the same inputs.

Usage:
  python3 tests/fuzz/campaign/mutate_corpus.py --program build/bin/ifc2vexl --minutes 30 --jobs 4 \\
      --out /tmp/campaign
  python3 tests/fuzz/campaign/mutate_corpus.py --program build/bin/ifc2vexl --out /tmp/campaign \\
      --replay FILE.ifc [--baseline-model MODEL.ifc]       # run and classify one input
  python3 tests/fuzz/campaign/mutate_corpus.py --program build/bin/ifc2vexl --out /tmp/campaign \\
      --minimise FILE.ifc [--baseline-model MODEL.ifc]     # shrink while the signature holds

Standard library only. At most 4 jobs: the machine is shared.
"""

import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

# ----------------------------------------------------------------------------------------------
# Known faults: a finding whose text (class, signature, mutation, frames, message) matches one of
# these is counted as known. Each rule: (name, class or None, regex over the finding's text).
KNOWN_RULES = [
    ("corefinement SIGSEGV (opening corner on slab corner)", "crash", r"(?i)corefin|Polygon_mesh_processing"),
    ("hang on IfcTrimmedCurve on IfcCircle with a huge parameter", "hang", r"(?i)trimmed|circle"),
    ("quadratic data export with one property set shared by many relations", "hang",
     r"(?i)export_data|ExportData|Serialize|DataRecords"),
    ("huge lengths give inf/NaN in the scene", "nonfinite", r"huge-number-in-input"),
    ("broken statements dropped silently", "partial", r"(?i)kind=(byte_flip|truncate|number_junk|dup_statement)"),
]

# Findings that the mutation explains: the input itself lost or broke the data, so that an object
# without geometry (or with an open mesh) is what the program can give. They are counted apart.
# Each rule: (name, class, regex over "kind=..." of the mutations).
EXPECTED_RULES = [
    ("the input removes or breaks the data (dropped without a report, as designed today)", "partial",
     r"kind=(delete_|ref_|truncate|byte_flip|number_junk|number_huge|dup_statement|header_|opening_same_as_host|"
     r"attr_type|list_|"
     r"opening_profile_equal|boolean_same_operands|pointlist_all_collinear|"
     r"polyline_(repeat_all|two_points|collinear_all)|profile_(zero|flat|point)|extrusion_)"),
    # Checked by hand on the findings: a clip plane moved onto a face, with a normal drawn at
    # random, often leaves the whole operand inside the half-space, and then nothing of it stays.
    ("the moved half-space holds all of its operand, so the difference is empty", "partial",
     r"kind=clip_plane_on_face"),
    # A profile outline that crosses itself is bad input for its item.
    ("the profile's outline crosses itself and its item is refused", "partial", r"kind=profile_bowtie"),
    ("the input makes a face degenerate, the shape non-manifold or too thin for single precision", "opened",
     r"kind=(point_|pointlist_|polyline_|delete_|ref_|byte_flip|truncate|number_|dup_statement|profile_|"
     r"extrusion_|attr_type|list_)"),
]

# Mutations whose output is still a well-formed exchange structure (numbers may be huge and
# references may point anywhere); a model made by these alone should not fail to open.
WELL_FORMED_KINDS = re.compile(r"^(point_|pointlist_|polyline_|opening_|clip_|boolean_|extrusion_|profile_|"
                               r"ref_|number_huge|delete_|dup_statement|attr_type|list_)")

STANDARD_LINES = [
    re.compile(r"^Will parse "),
    re.compile(r"^IFC version: "),
    re.compile(r"^Parsed "),
    re.compile(r"^processing id: .* consisting of -?\d+ points \| \d+ of \d+$"),
    re.compile(r"^Will start creating a \.vexl file\.$"),
    re.compile(r"^\.vexl file created, will now start creating _data\.json$"),
    re.compile(r"^Done\.$"),
    re.compile(r"^Property .* of type "),
    re.compile(r"^$"),
]

# Messages that tell of a fault inside the program rather than of a broken input.
INTERNAL_ERROR = re.compile(r"(?i)bad_alloc|The engine gave|The engine reported|vertex buffer|"
                            r"Cannot register|std::|basic_string|vector::|out of range|logic_error|"
                            r"An error without a message")

GEOMETRY_KEYWORDS = {
    "IFCCARTESIANPOINT", "IFCDIRECTION", "IFCEXTRUDEDAREASOLID", "IFCRECTANGLEPROFILEDEF",
    "IFCCIRCLEPROFILEDEF", "IFCISHAPEPROFILEDEF", "IFCCARTESIANPOINTLIST3D", "IFCCARTESIANPOINTLIST2D",
    "IFCCIRCLE", "IFCTRIMMEDCURVE", "IFCREVOLVEDAREASOLID", "IFCSWEPTDISKSOLID", "IFCBLOCK",
    "IFCCARTESIANTRANSFORMATIONOPERATOR3D", "IFCELLIPSE", "IFCPLANE", "IFCAXIS2PLACEMENT3D",
    "IFCRECTANGLEHOLLOWPROFILEDEF", "IFCLSHAPEPROFILEDEF", "IFCTSHAPEPROFILEDEF", "IFCUSHAPEPROFILEDEF",
    "IFCCIRCLEHOLLOWPROFILEDEF", "IFCROUNDEDRECTANGLEPROFILEDEF", "IFCSIUNIT", "IFCMEASUREWITHUNIT",
}

HUGE_NUMBERS = ["1.E308", "-1.E308", "1.E309", "-1.E309", "1.E-320", "0.", "-0.", "1.7976931348623157E308",
                "4.9E-324", "1.E38", "3.5E38", "1.E20", "-1.E20", "1.E-30"]
JUNK_NUMBERS = ["NaN", "1.#INF", "-1.#IND", "inf", "1.E", ".E5", "1..0", "1.0.0", "--1.", "1.E+", "0x10", "1e400",
                "99999999999999999999999999999999", "1.0E99999"]
SCHEMA_NAMES = ["IFC2X2_FINAL", "IFC5", "ifc4", "IFC4X3_ADD2", "IFC4X3", "IFC2X3_TC1", "", "IFC4X1", "IFC2X",
                "IFC4_ADD2_TC1", "IFC4RC4", "X" * 300, "IFC4', 'IFC2X3"]


# ----------------------------------------------------------------------------------------------
# STEP text model: statements of the DATA section with their byte ranges. The file is handled as
# Latin-1 text so that every byte maps to one character and offsets stay byte offsets.

class Stmt:
    __slots__ = ("id", "keyword", "start", "end", "pstart", "pend")

    def __init__(self, id_, keyword, start, end, pstart, pend):
        self.id, self.keyword, self.start, self.end, self.pstart, self.pend = id_, keyword, start, end, pstart, pend


STMT_HEAD = re.compile(r"#(\d+)\s*=\s*([A-Za-z_][A-Za-z0-9_]*)?\s*\(")
REF = re.compile(r"#(\d+)")
REAL = re.compile(r"(?<![#\w.])[-+]?\d+\.\d*(?:[eE][-+]?\d+)?")


def blank_strings(text):
    """The text with string contents and comments replaced by spaces (same length)."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "'":
            j = i + 1
            while j < n:
                if text[j] == "'":
                    if j + 1 < n and text[j + 1] == "'":
                        j += 2
                        continue
                    break
                j += 1
            for k in range(i + 1, min(j, n)):
                out[k] = " "
            i = j + 1
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                out[k] = " "
            i = j
        else:
            i += 1
    return "".join(out)


class Model:
    """A parsed model: text, blanked text, statements by id, and the DATA section range."""

    def __init__(self, name, text):
        self.name = name
        self.text = text
        self.blank = blank_strings(text)
        up = self.blank.upper()
        self.header_start = up.find("HEADER;")
        d = up.find("DATA;")
        self.data_start = d + 5 if d >= 0 else len(text)
        e = up.find("ENDSEC;", self.data_start)
        self.data_end = e if e >= 0 else len(text)
        self.stmts = {}
        self.order = []
        pos = self.data_start
        while True:
            semi = self.blank.find(";", pos, self.data_end)
            if semi < 0:
                break
            m = STMT_HEAD.search(self.blank, pos, semi)
            if m:
                kw = (m.group(2) or "").upper()
                ps = m.end()
                pe = self.blank.rfind(")", ps, semi)
                if pe < 0:
                    pe = semi
                s = Stmt(int(m.group(1)), kw, m.start(), semi + 1, ps, pe)
                if s.id not in self.stmts:
                    self.stmts[s.id] = s
                    self.order.append(s)
            pos = semi + 1
        self.by_kw = {}
        for s in self.order:
            self.by_kw.setdefault(s.keyword, []).append(s)
        self.max_id = max(self.stmts) if self.stmts else 0

    def params(self, s):
        return self.text[s.pstart:s.pend]

    def attrs(self, s):
        """Top-level attribute spans (absolute offsets) of a statement's parameter list."""
        spans, depth, start = [], 0, s.pstart
        b = self.blank
        for i in range(s.pstart, s.pend):
            c = b[i]
            if c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
            elif c == "," and depth == 0:
                spans.append((start, i))
                start = i + 1
        spans.append((start, s.pend))
        return spans

    def attr_text(self, s, k):
        spans = self.attrs(s)
        if k >= len(spans):
            return None
        a, b = spans[k]
        return self.text[a:b].strip()

    def refs(self, s, lo=None, hi=None):
        lo = s.pstart if lo is None else lo
        hi = s.pend if hi is None else hi
        return [(m.start(), m.end(), int(m.group(1))) for m in REF.finditer(self.blank, lo, hi)]

    def ref_ids(self, s):
        return [r[2] for r in self.refs(s)]

    def attr_ref(self, s, k):
        t = self.attr_text(s, k)
        if t and t.startswith("#") and t[1:].isdigit():
            return self.stmts.get(int(t[1:]))
        return None

    def point_coords(self, s):
        inner = self.params(s).strip()
        inner = inner.strip("()")
        try:
            return [float(x) for x in inner.split(",") if x.strip()]
        except ValueError:
            return None

    def reals(self, s):
        return [(m.start(), m.end(), m.group(0)) for m in REAL.finditer(self.blank, s.pstart, s.pend)]

    def closure(self, root, keep, limit=20000):
        """Statements reachable from root through statements whose keyword is in keep."""
        seen, stack, out = {root.id}, [root], []
        while stack and len(out) < limit:
            s = stack.pop()
            out.append(s)
            for rid in self.ref_ids(s):
                t = self.stmts.get(rid)
                if t is not None and rid not in seen and (keep is None or t.keyword in keep):
                    seen.add(rid)
                    stack.append(t)
        return out


def apply_edits(text, edits):
    """Replaces (start, end, new) ranges; ranges must not overlap."""
    edits = sorted(edits, key=lambda e: e[0], reverse=True)
    for a, b, new in edits:
        text = text[:a] + new + text[b:]
    return text


def fmt_real(x):
    if not math.isfinite(x):
        return "0."
    r = repr(float(x)).upper()
    if "E" not in r and "." not in r:
        r += "."
    if "E" in r and "." not in r.split("E")[0]:
        m, e = r.split("E")
        r = m + ".E" + e
    return r


class Builder:
    """Collects edits and new statements for one mutated input."""

    def __init__(self, model):
        self.m = model
        self.edits = []
        self.new = []
        self.next_id = model.max_id + 1

    def add_stmt(self, keyword, params):
        i = self.next_id
        self.next_id += 1
        self.new.append("#%d=%s(%s);" % (i, keyword, params))
        return i

    def new_point(self, coords):
        return self.add_stmt("IFCCARTESIANPOINT", "(" + ",".join(fmt_real(c) for c in coords) + ")")

    def set_attr(self, s, k, value):
        spans = self.m.attrs(s)
        if k < len(spans):
            a, b = spans[k]
            self.edits.append((a, b, value))
            return True
        return False

    def replace(self, a, b, value):
        self.edits.append((a, b, value))

    def result(self):
        text = self.m.text
        if self.new:
            self.edits.append((self.m.data_end, self.m.data_end, "\n".join(self.new) + "\n"))
        # Overlapping edits (two on the same attribute) keep the first one only.
        kept, taken = [], []
        for e in self.edits:
            if any(not (e[1] <= t[0] or e[0] >= t[1]) and not (e[0] == e[1] == t[0] == t[1]) for t in taken):
                continue
            kept.append(e)
            taken.append(e)
        return apply_edits(text, kept)


# ----------------------------------------------------------------------------------------------
# Mutators. Each takes (model, rng) and returns (new text, description dict) or None when the
# model has nothing for it to work on. The description has "kind", "detail" and "entity" (the
# keyword of the statement changed, when there is one).

def pick(rng, seq):
    return seq[rng.randrange(len(seq))] if seq else None


def mut_truncate_random(m, rng):
    at = rng.randrange(max(1, len(m.text)))
    return m.text[:at], {"kind": "truncate_random", "detail": "at %d of %d" % (at, len(m.text)), "entity": ""}


def mut_truncate_statement(m, rng):
    s = pick(rng, m.order)
    if s is None:
        return None
    closing = rng.random() < 0.7
    text = m.text[:s.end] + ("\nENDSEC;\nEND-ISO-10303-21;\n" if closing else "")
    return text, {"kind": "truncate_statement", "detail": "after #%d%s" % (s.id, ", closed" if closing else ""),
                  "entity": s.keyword}


def mut_byte_flip(m, rng):
    data = bytearray(m.text.encode("latin-1"))
    count = rng.choice([1, 1, 2, 4, 8])
    where = []
    lo = m.data_start if rng.random() < 0.8 else 0
    for _ in range(count):
        i = rng.randrange(lo, len(data)) if len(data) > lo else 0
        if rng.random() < 0.5:
            data[i] ^= 1 << rng.randrange(8)
        else:
            data[i] = rng.choice(b"#=();,'.$*0123456789E-+\x00\n\\/\xff\"")
        where.append(i)
    s = m.text
    ent = ""
    for st in m.order:
        if st.start <= where[0] < st.end:
            ent = st.keyword
            break
    return data.decode("latin-1"), {"kind": "byte_flip", "detail": "at %s" % where, "entity": ent}


def mut_ref_swap(m, rng):
    cands = [s for s in rng.sample(m.order, min(len(m.order), 200)) if m.refs(s)]
    s = pick(rng, cands)
    if s is None:
        return None
    a, b, rid = pick(rng, m.refs(s))
    mode = rng.choice(["other", "other_same", "missing", "self", "cycle", "zero"])
    b_ = Builder(m)
    if mode == "other":
        t = pick(rng, m.order).id
    elif mode == "other_same":
        tgt = m.stmts.get(rid)
        same = m.by_kw.get(tgt.keyword, []) if tgt else []
        t = pick(rng, same).id if same else pick(rng, m.order).id
    elif mode == "missing":
        t = m.max_id + 1000 + rng.randrange(1000)
    elif mode == "self":
        t = s.id
    elif mode == "zero":
        t = 0
    else:
        # A statement that s reaches points back at s: a cycle.
        tgt = m.stmts.get(rid)
        if tgt is None or not m.refs(tgt):
            return None
        a2, b2, _ = pick(rng, m.refs(tgt))
        b_.replace(a2, b2, "#%d" % s.id)
        return b_.result(), {"kind": "ref_cycle", "detail": "#%d -> #%d -> #%d" % (s.id, tgt.id, s.id),
                             "entity": tgt.keyword + "<" + s.keyword}
    b_.replace(a, b, "#%d" % t)
    tk = m.stmts[t].keyword if t in m.stmts else "missing"
    return b_.result(), {"kind": "ref_" + mode, "detail": "#%d: #%d -> #%d" % (s.id, rid, t),
                         "entity": s.keyword + "->" + tk}


def number_target(m, rng):
    geo = [s for kw in GEOMETRY_KEYWORDS for s in m.by_kw.get(kw, [])]
    pool = geo if geo and rng.random() < 0.8 else m.order
    for _ in range(20):
        s = pick(rng, pool)
        if s is None:
            return None, None
        rs = m.reals(s)
        if rs:
            return s, pick(rng, rs)
    return None, None


def mut_number_huge(m, rng):
    s, r = number_target(m, rng)
    if s is None:
        return None
    v = rng.choice(HUGE_NUMBERS)
    b = Builder(m)
    b.replace(r[0], r[1], v)
    return b.result(), {"kind": "number_huge", "detail": "#%d: %s -> %s" % (s.id, r[2], v), "entity": s.keyword}


def mut_number_junk(m, rng):
    s, r = number_target(m, rng)
    if s is None:
        return None
    v = rng.choice(JUNK_NUMBERS)
    b = Builder(m)
    b.replace(r[0], r[1], v)
    return b.result(), {"kind": "number_junk", "detail": "#%d: %s -> %s" % (s.id, r[2], v), "entity": s.keyword}


def mut_header(m, rng):
    t = m.text
    up = m.blank.upper()
    hs = m.header_start
    he = up.find("ENDSEC;", hs) if hs >= 0 else -1
    if hs < 0 or he < 0:
        return None
    header = t[hs:he]
    mode = rng.choice(["drop_schema", "dup_description", "extra_param", "schema_name", "drop_header",
                       "dup_data", "unknown_entity", "drop_name", "two_schemas", "empty_schema", "dup_schema",
                       "no_end", "drop_description"])
    hu = m.blank.upper()[hs:he]

    def entity_span(name):
        i = hu.find(name)
        if i < 0:
            return None
        j = m.blank.find(";", hs + i, he)
        return (hs + i, j + 1) if j >= 0 else None

    b = Builder(m)
    detail = mode
    if mode in ("drop_schema", "drop_name", "drop_description"):
        sp = entity_span({"drop_schema": "FILE_SCHEMA", "drop_name": "FILE_NAME",
                          "drop_description": "FILE_DESCRIPTION"}[mode])
        if not sp:
            return None
        b.replace(sp[0], sp[1], "")
    elif mode == "dup_description":
        sp = entity_span("FILE_DESCRIPTION")
        if not sp:
            return None
        b.replace(sp[1], sp[1], "\n" + t[sp[0]:sp[1]])
    elif mode == "dup_schema":
        sp = entity_span("FILE_SCHEMA")
        if not sp:
            return None
        b.replace(sp[1], sp[1], "\n" + t[sp[0]:sp[1]])
    elif mode == "extra_param":
        name = rng.choice(["FILE_NAME", "FILE_SCHEMA", "FILE_DESCRIPTION"])
        sp = entity_span(name)
        if not sp:
            return None
        close = t.rfind(")", sp[0], sp[1])
        b.replace(close, close, rng.choice([",'extra'", ",$", ",('a','b')", ",*", ",#5", ",12."]))
        detail += " " + name
    elif mode in ("schema_name", "two_schemas", "empty_schema"):
        sp = entity_span("FILE_SCHEMA")
        if not sp:
            return None
        if mode == "schema_name":
            new = "FILE_SCHEMA(('%s'));" % rng.choice(SCHEMA_NAMES)
        elif mode == "two_schemas":
            new = "FILE_SCHEMA(('IFC2X3','IFC4'));"
        else:
            new = rng.choice(["FILE_SCHEMA(());", "FILE_SCHEMA($);", "FILE_SCHEMA(('');", "FILE_SCHEMA;"])
        b.replace(sp[0], sp[1], new)
        detail += " " + new
    elif mode == "drop_header":
        b.replace(hs, he + len("ENDSEC;"), "")
    elif mode == "dup_data":
        b.replace(m.data_end, m.data_end, "ENDSEC;\nDATA;\n" + t[m.data_start:m.data_end])
    elif mode == "unknown_entity":
        b.replace(he, he, "MY_HEADER_THING('x',(1,2),$);\n")
    elif mode == "no_end":
        i = up.rfind("END-ISO-10303-21")
        if i < 0:
            return None
        b.replace(i, len(t), "")
    return b.result(), {"kind": "header_" + mode, "detail": detail, "entity": ""}


def mut_delete(m, rng):
    if not m.order:
        return None
    mode = rng.choice(["random", "random", "keyword", "range"])
    b = Builder(m)
    if mode == "random":
        victims = rng.sample(m.order, min(len(m.order), rng.choice([1, 1, 2, 5])))
    elif mode == "keyword":
        kw = rng.choice([k for k in ("IFCOWNERHISTORY", "IFCLOCALPLACEMENT", "IFCUNITASSIGNMENT", "IFCSIUNIT",
                                     "IFCGEOMETRICREPRESENTATIONCONTEXT", "IFCPRODUCTDEFINITIONSHAPE",
                                     "IFCRELAGGREGATES", "IFCPROJECT", "IFCSHAPEREPRESENTATION",
                                     "IFCCARTESIANPOINT", "IFCPOLYLOOP", "IFCDIRECTION", "IFCRELVOIDSELEMENT",
                                     "IFCSTYLEDITEM", "IFCPROPERTYSET") if k in m.by_kw] or [m.order[0].keyword])
        victims = rng.sample(m.by_kw[kw], min(len(m.by_kw[kw]), rng.choice([1, 1, 3])))
    else:
        i = rng.randrange(len(m.order))
        victims = m.order[i:i + rng.choice([2, 10, 50])]
    for s in victims:
        b.replace(s.start, s.end, "")
    return b.result(), {"kind": "delete_" + mode, "detail": "deleted %s" % [s.id for s in victims[:10]],
                        "entity": victims[0].keyword}


def mut_dup_statement(m, rng):
    s = pick(rng, m.order)
    if s is None:
        return None
    mode = rng.choice(["same_id", "new_id"])
    b = Builder(m)
    body = m.text[s.start:s.end]
    if mode == "new_id":
        body = re.sub(r"^#\d+", "#%d" % b.next_id, body)
    b.replace(s.end, s.end, "\n" + body)
    return b.result(), {"kind": "dup_statement", "detail": "%s #%d" % (mode, s.id), "entity": s.keyword}


ODD_VALUES = ["$", "*", "()", "((1.,2.))", "'text'", ".T.", ".NOTANENUM.", "12", "-1", "1.5", "0", "#0",
              "IFCLENGTHMEASURE(1.)", "IFCLABEL('x')", "(#1,#1)", "((()))", "(((1.)))", "''", "(#999999999)",
              "2147483648", "-9223372036854775809", "#18446744073709551616"]


def mut_attr_type(m, rng):
    """An attribute of another type than the schema wants: unset, derived, a list, text, a number,
    a reference, a typed value, a deep list."""
    pool = [s for kw in GEOMETRY_KEYWORDS | {"IFCPOLYLINE", "IFCPOLYLOOP", "IFCSHAPEREPRESENTATION",
                                            "IFCPRODUCTDEFINITIONSHAPE", "IFCLOCALPLACEMENT", "IFCMAPPEDITEM",
                                            "IFCBOOLEANCLIPPINGRESULT", "IFCBOOLEANRESULT", "IFCHALFSPACESOLID",
                                            "IFCFACE", "IFCFACEOUTERBOUND", "IFCCLOSEDSHELL", "IFCFACETEDBREP",
                                            "IFCTRIANGULATEDFACESET", "IFCPOLYGONALFACESET",
                                            "IFCINDEXEDPOLYGONALFACE", "IFCSTYLEDITEM", "IFCRELVOIDSELEMENT",
                                            "IFCPROPERTYSINGLEVALUE", "IFCRELDEFINESBYPROPERTIES",
                                            "IFCPROPERTYSET", "IFCRELAGGREGATES", "IFCRELCONTAINEDINSPATIALSTRUCTURE",
                                            "IFCSIUNIT", "IFCCONVERSIONBASEDUNIT", "IFCPROJECT"}
            for s in m.by_kw.get(kw, [])]
    s = pick(rng, pool) or pick(rng, m.order)
    if s is None:
        return None
    spans = m.attrs(s)
    k = rng.randrange(len(spans))
    v = rng.choice(ODD_VALUES)
    b = Builder(m)
    b.replace(spans[k][0], spans[k][1], v)
    return b.result(), {"kind": "attr_type", "detail": "#%d attr %d: %s -> %s" % (
        s.id, k, m.text[spans[k][0]:spans[k][1]][:40], v), "entity": s.keyword}


def mut_list_size(m, rng):
    """Lists of the wrong length: coordinates, directions, index lists, aggregates."""
    pool = [s for kw in ("IFCCARTESIANPOINT", "IFCDIRECTION", "IFCTRIANGULATEDFACESET", "IFCPOLYGONALFACESET",
                         "IFCINDEXEDPOLYGONALFACE", "IFCCARTESIANPOINTLIST3D", "IFCPOLYLINE", "IFCPOLYLOOP",
                         "IFCSHAPEREPRESENTATION", "IFCCLOSEDSHELL", "IFCCOLOURRGBLIST", "IFCINDEXEDCOLOURMAP",
                         "IFCINDEXEDPOLYCURVE") for s in m.by_kw.get(kw, [])]
    s = pick(rng, pool)
    if s is None:
        return None
    lists = [mm for mm in re.finditer(r"\(([^()]*)\)", m.blank[s.pstart:s.pend])]
    if not lists:
        return None
    mm = pick(rng, lists)
    a, e = s.pstart + mm.start(1), s.pstart + mm.end(1)
    items = [x for x in m.text[a:e].split(",")]
    mode = rng.choice(["empty", "one", "extra", "many", "index_big", "index_zero", "index_negative"])
    if mode == "empty":
        items = []
    elif mode == "one":
        items = items[:1]
    elif mode == "extra":
        items = items + [items[-1]]
    elif mode == "many":
        items = items * 50
    else:
        ints = [i for i, x in enumerate(items) if x.strip().lstrip("-").isdigit()]
        if not ints:
            return None
        i = pick(rng, ints)
        items[i] = {"index_big": "2147483647", "index_zero": "0", "index_negative": "-3"}[mode]
    b = Builder(m)
    b.replace(a, e, ",".join(items))
    return b.result(), {"kind": "list_" + mode, "detail": "#%d" % s.id, "entity": s.keyword}


# --- geometry-aware moves ---------------------------------------------------------------------

SHAPE_KEEP = {"IFCCLOSEDSHELL", "IFCOPENSHELL", "IFCFACE", "IFCFACEOUTERBOUND", "IFCFACEBOUND", "IFCPOLYLOOP",
              "IFCCARTESIANPOINT", "IFCCONNECTEDFACESET", "IFCFACETEDBREP", "IFCSHELLBASEDSURFACEMODEL",
              "IFCFACEBASEDSURFACEMODEL", "IFCFACETEDBREPWITHVOIDS"}


def shape_loops(m, rng):
    """Polyloops (with point statements) of one shape: brep, surface model, or one loop."""
    roots = [s for kw in ("IFCFACETEDBREP", "IFCSHELLBASEDSURFACEMODEL", "IFCFACEBASEDSURFACEMODEL",
                          "IFCFACETEDBREPWITHVOIDS") for s in m.by_kw.get(kw, [])]
    root = pick(rng, roots)
    if root is None:
        return None, []
    loops = [s for s in m.closure(root, SHAPE_KEEP, 50000) if s.keyword == "IFCPOLYLOOP"]
    return root, loops


def loop_points(m, loop):
    pts = []
    for rid in m.ref_ids(loop):
        p = m.stmts.get(rid)
        if p is not None and p.keyword == "IFCCARTESIANPOINT":
            c = m.point_coords(p)
            if c:
                pts.append((p, c))
    return pts


def mut_point_move(m, rng):
    """Puts a vertex of a shape exactly on another vertex, an edge midpoint or a face of it."""
    root, loops = shape_loops(m, rng)
    if len(loops) < 2:
        return mut_point_list_move(m, rng)
    loop = pick(rng, loops)
    pts = loop_points(m, loop)
    if len(pts) < 3:
        return None
    victim, _ = pick(rng, pts)
    mode = rng.choice(["on_vertex", "on_edge_mid", "on_face", "on_vertex_other_face"])
    if mode == "on_vertex":
        others = [c for p, c in pts if p.id != victim.id]
        target = pick(rng, others)
    elif mode == "on_edge_mid":
        i = rng.randrange(len(pts))
        a, b = pts[i][1], pts[(i + 1) % len(pts)][1]
        target = [(x + y) / 2 for x, y in zip(a, b)]
    else:
        other = pick(rng, loops)
        ops = loop_points(m, other)
        if len(ops) < 3:
            return None
        if mode == "on_vertex_other_face":
            target = pick(rng, ops)[1]
        else:
            k = min(3, len(ops))
            target = [sum(c[d] for _, c in ops[:k]) / k for d in range(len(ops[0][1]))]
    b = Builder(m)
    b.replace(victim.pstart, victim.pend, "(" + ",".join(fmt_real(c) for c in target) + ")")
    return b.result(), {"kind": "point_" + mode, "detail": "#%d in %s #%d" % (victim.id, root.keyword, root.id),
                        "entity": root.keyword}


def parse_tuple_list(text):
    """'((1.,2.),(3.,4.))' -> list of lists of floats, or None."""
    try:
        inner = text.strip()[1:-1]
        tuples = re.findall(r"\(([^()]*)\)", inner)
        return [[float(x) for x in t.split(",")] for t in tuples]
    except ValueError:
        return None


def mut_point_list_move(m, rng):
    lists = m.by_kw.get("IFCCARTESIANPOINTLIST3D", []) + m.by_kw.get("IFCCARTESIANPOINTLIST2D", [])
    s = pick(rng, lists)
    if s is None:
        return None
    spans = m.attrs(s)
    a, e = spans[0]
    pts = parse_tuple_list(m.text[a:e])
    if not pts or len(pts) < 3:
        return None
    i, j, k = rng.sample(range(len(pts)), 3)
    mode = rng.choice(["on_vertex", "on_edge_mid", "on_face", "all_collinear"])
    if mode == "on_vertex":
        pts[i] = list(pts[j])
    elif mode == "on_edge_mid":
        pts[i] = [(x + y) / 2 for x, y in zip(pts[j], pts[k])]
    elif mode == "on_face":
        pts[i] = [(x + y + z) / 3 for x, y, z in zip(pts[i], pts[j], pts[k])]
    else:
        for p in pts:
            p[1:] = [0.0] * (len(p) - 1)
    b = Builder(m)
    b.replace(a, e, "(" + ",".join("(" + ",".join(fmt_real(c) for c in p) + ")" for p in pts) + ")")
    return b.result(), {"kind": "pointlist_" + mode, "detail": "#%d point %d" % (s.id, i), "entity": s.keyword}


def mut_polyline(m, rng):
    """Repeated, collinear or reversed points in a polyline or polyloop."""
    pool = m.by_kw.get("IFCPOLYLINE", []) + m.by_kw.get("IFCPOLYLOOP", [])
    s = pick(rng, pool)
    if s is None:
        return None
    refs = m.refs(s)
    if len(refs) < 2:
        return None
    mode = rng.choice(["repeat", "repeat_all", "collinear_insert", "collinear_all", "two_points", "reverse"])
    b = Builder(m)
    ids = [r[2] for r in refs]
    a, e = refs[0][0], refs[-1][1]
    if mode == "repeat":
        i = rng.randrange(len(ids))
        ids.insert(i, ids[i])
    elif mode == "repeat_all":
        ids = [ids[0]] * len(ids)
    elif mode == "two_points":
        ids = ids[:2]
    elif mode == "reverse":
        ids = ids[::-1]
    else:
        pts = [m.point_coords(m.stmts[i]) if i in m.stmts else None for i in ids]
        if any(p is None for p in pts):
            return None
        if mode == "collinear_insert":
            i = rng.randrange(len(ids) - 1)
            mid = b.new_point([(x + y) / 2 for x, y in zip(pts[i], pts[i + 1])])
            ids.insert(i + 1, mid)
        else:
            p0, p1 = pts[0], pts[1]
            new = []
            for k in range(len(ids)):
                t = k / max(1, len(ids) - 1)
                new.append(b.new_point([x + (y - x) * t * 3 for x, y in zip(p0, p1)]))
            ids = new
    b.replace(a, e, ",".join("#%d" % i for i in ids))
    return b.result(), {"kind": "polyline_" + mode, "detail": "#%d" % s.id, "entity": s.keyword}


def mut_extrusion(m, rng):
    s = pick(rng, m.by_kw.get("IFCEXTRUDEDAREASOLID", []))
    if s is None:
        return None
    v = rng.choice(["0.", "1.E-12", "-1.", "1.E-300", "-0."])
    b = Builder(m)
    mode = rng.choice(["depth", "depth", "direction"])
    if mode == "depth":
        b.set_attr(s, 3, v)
        det = "depth " + v
    else:
        d = b.add_stmt("IFCDIRECTION", rng.choice(["(1.,0.,0.)", "(0.,0.,0.)", "(1.,0.,1.E-12)", "(0.,0.,-1.)"]))
        b.set_attr(s, 2, "#%d" % d)
        det = "direction in the profile plane or null"
    return b.result(), {"kind": "extrusion_" + mode, "detail": "#%d %s" % (s.id, det), "entity": s.keyword}


PROFILE_DIMS = {"IFCRECTANGLEPROFILEDEF": [3, 4], "IFCCIRCLEPROFILEDEF": [3], "IFCISHAPEPROFILEDEF": [3, 4, 5, 6],
                "IFCRECTANGLEHOLLOWPROFILEDEF": [3, 4, 5], "IFCCIRCLEHOLLOWPROFILEDEF": [3, 4],
                "IFCLSHAPEPROFILEDEF": [3, 4, 5], "IFCTSHAPEPROFILEDEF": [3, 4, 5, 6],
                "IFCUSHAPEPROFILEDEF": [3, 4, 5, 6], "IFCROUNDEDRECTANGLEPROFILEDEF": [3, 4, 5],
                "IFCELLIPSEPROFILEDEF": [3, 4], "IFCCSHAPEPROFILEDEF": [3, 4, 5, 6], "IFCZSHAPEPROFILEDEF": [3, 4, 5, 6]}


def mut_profile(m, rng):
    pool = [s for kw in PROFILE_DIMS for s in m.by_kw.get(kw, [])]
    arb = m.by_kw.get("IFCARBITRARYCLOSEDPROFILEDEF", [])
    if not pool and not arb:
        return None
    b = Builder(m)
    if pool and (not arb or rng.random() < 0.6):
        s = pick(rng, pool)
        k = rng.choice(PROFILE_DIMS[s.keyword])
        v = rng.choice(["0.", "1.E-12", "-1."])
        if s.keyword == "IFCRECTANGLEHOLLOWPROFILEDEF" and rng.random() < 0.5:
            # A wall thickness of half the width: the hole closes to a line.
            x = m.attr_text(s, 3)
            try:
                v = fmt_real(float(x) / 2)
                k = 5
            except (TypeError, ValueError):
                pass
        b.set_attr(s, k, v)
        return b.result(), {"kind": "profile_zero", "detail": "#%d attr %d -> %s" % (s.id, k, v), "entity": s.keyword}
    s = pick(rng, arb)
    curve = m.attr_ref(s, 2)
    if curve is None or curve.keyword != "IFCPOLYLINE":
        return None
    refs = m.refs(curve)
    pts = [m.point_coords(m.stmts[r[2]]) if r[2] in m.stmts else None for r in refs]
    if not refs or any(p is None for p in pts):
        return None
    mode = rng.choice(["flat", "point", "bowtie"])
    new = []
    for k, p in enumerate(pts):
        q = list(p)
        if mode == "flat":
            q[1] = 0.0
        elif mode == "point":
            q = list(pts[0])
        elif mode == "bowtie" and k in (1, 2) and len(pts) >= 4:
            q = list(pts[3 - k])
        new.append(b.new_point(q))
    b.replace(refs[0][0], refs[-1][1], ",".join("#%d" % i for i in new))
    return b.result(), {"kind": "profile_" + mode, "detail": "#%d" % s.id, "entity": s.keyword}


# Openings: the body extrusion of a product and the dimensions it is made from.

def body_extrusion(m, product):
    rep = m.attr_ref(product, 6)
    if rep is None:
        return None
    keep = {"IFCPRODUCTDEFINITIONSHAPE", "IFCSHAPEREPRESENTATION", "IFCEXTRUDEDAREASOLID",
            "IFCBOOLEANCLIPPINGRESULT", "IFCBOOLEANRESULT", "IFCMAPPEDITEM", "IFCREPRESENTATIONMAP"}
    for s in m.closure(rep, keep, 200):
        if s.keyword == "IFCEXTRUDEDAREASOLID":
            return s
    return None


def extrusion_dims(m, ext):
    """(profile statement, x, y, depth) with the sizes the profile spans; None for what we cannot read."""
    prof = m.attr_ref(ext, 0)
    try:
        depth = float(m.attr_text(ext, 3))
    except (TypeError, ValueError):
        return None
    if prof is None:
        return None
    if prof.keyword in ("IFCRECTANGLEPROFILEDEF", "IFCRECTANGLEHOLLOWPROFILEDEF", "IFCROUNDEDRECTANGLEPROFILEDEF"):
        try:
            return prof, float(m.attr_text(prof, 3)), float(m.attr_text(prof, 4)), depth
        except (TypeError, ValueError):
            return None
    if prof.keyword == "IFCARBITRARYCLOSEDPROFILEDEF":
        curve = m.attr_ref(prof, 2)
        if curve is not None and curve.keyword == "IFCPOLYLINE":
            pts = [m.point_coords(m.stmts[i]) for i in m.ref_ids(curve) if i in m.stmts]
            pts = [p for p in pts if p and len(p) >= 2]
            if pts:
                xs, ys = [p[0] for p in pts], [p[1] for p in pts]
                return prof, max(xs) - min(xs), max(ys) - min(ys), depth
    return prof, 0.0, 0.0, depth


def placement_point(m, product):
    """The point statement and its placement statement of a product's local placement."""
    lp = m.attr_ref(product, 5)
    if lp is None or lp.keyword != "IFCLOCALPLACEMENT":
        return None, None
    ax = m.attr_ref(lp, 1)
    if ax is None or not ax.keyword.startswith("IFCAXIS2PLACEMENT"):
        return None, None
    return ax, m.attr_ref(ax, 0)


def mut_opening(m, rng):
    rels = m.by_kw.get("IFCRELVOIDSELEMENT", [])
    if not rels:
        return None
    rel = pick(rng, rels)
    host, opening = m.attr_ref(rel, 4), m.attr_ref(rel, 5)
    if host is None or opening is None:
        return None
    hx, ox = body_extrusion(m, host), body_extrusion(m, opening)
    hd = extrusion_dims(m, hx) if hx is not None else None
    od = extrusion_dims(m, ox) if ox is not None else None
    b = Builder(m)
    modes = ["same_as_host"]
    if hd:
        modes += ["depth_flush", "corner_on_host", "corner_on_host", "face_on_host"]
        if od and hd[1] > 0 and od[1] > 0:
            modes += ["profile_equal", "profile_equal_shift"]
    mode = rng.choice(modes)
    det = ""
    if mode == "same_as_host":
        b.set_attr(opening, 6, m.attr_text(host, 6))
        if rng.random() < 0.5:
            b.set_attr(opening, 5, m.attr_text(host, 5))
            det = "representation and placement of host"
        else:
            det = "representation of host"
    elif mode == "depth_flush" and ox is not None:
        _, hxv, hyv, hdepth = hd
        v = rng.choice([hdepth, hyv, hxv, hdepth * 2, hyv / 2])
        b.set_attr(ox, 3, fmt_real(v))
        det = "opening depth %s" % v
    elif mode in ("corner_on_host", "face_on_host"):
        _, hxv, hyv, hdepth = hd
        # Values that put the opening's origin on the host's corners or faces in the frames that
        # exporters use (profile centred or at its corner, extrusion along z).
        vals = [0.0, hxv / 2, -hxv / 2, hyv / 2, -hyv / 2, hxv, hyv, hdepth, -hdepth, hdepth / 2]
        if mode == "corner_on_host":
            coords = [rng.choice([0.0, hxv / 2, -hxv / 2, hxv]), rng.choice([0.0, hyv / 2, -hyv / 2, hyv]),
                      rng.choice([0.0, hdepth])]
        else:
            coords = [rng.choice(vals) for _ in range(3)]
        target = rng.choice(["placement", "extrusion"])
        if target == "extrusion" and ox is not None:
            ax = m.attr_ref(ox, 1)
            if ax is None:
                return None
        else:
            ax, _ = placement_point(m, opening)
            if ax is None:
                return None
        p = b.new_point(coords)
        b.set_attr(ax, 0, "#%d" % p)
        det = "%s point (%s) of host dims %s" % (target, ",".join("%g" % c for c in coords),
                                                  ",".join("%g" % v for v in hd[1:]))
    elif mode in ("profile_equal", "profile_equal_shift") and od and od[0].keyword in (
            "IFCRECTANGLEPROFILEDEF", "IFCROUNDEDRECTANGLEPROFILEDEF"):
        _, hxv, hyv, hdepth = hd
        b.set_attr(od[0], 3, fmt_real(hxv))
        b.set_attr(od[0], 4, fmt_real(hyv))
        if mode == "profile_equal_shift":
            b.set_attr(ox, 3, fmt_real(hdepth))
            ax, _ = placement_point(m, opening)
            if ax is not None:
                b.set_attr(ax, 0, "#%d" % b.new_point([0.0, 0.0, 0.0]))
        det = "opening profile %gx%g" % (hxv, hyv)
    else:
        return None
    return b.result(), {"kind": "opening_" + mode, "detail": "opening #%d in %s #%d: %s" % (
        opening.id, host.keyword, host.id, det), "entity": host.keyword}


def mut_clipping(m, rng):
    """Moves the plane of a clipping half space onto a face of the clipped extrusion."""
    clips = m.by_kw.get("IFCBOOLEANCLIPPINGRESULT", []) + m.by_kw.get("IFCBOOLEANRESULT", [])
    s = pick(rng, clips)
    if s is None:
        return None
    first, second = m.attr_ref(s, 1), m.attr_ref(s, 2)
    if first is None or second is None:
        return None
    b = Builder(m)
    depth = 0.0
    if first.keyword == "IFCEXTRUDEDAREASOLID":
        try:
            depth = float(m.attr_text(first, 3))
        except (TypeError, ValueError):
            pass
    if second.keyword in ("IFCHALFSPACESOLID", "IFCPOLYGONALBOUNDEDHALFSPACE", "IFCBOXEDHALFSPACE"):
        plane = m.attr_ref(second, 0)
        if plane is None or plane.keyword != "IFCPLANE":
            return None
        ax = m.attr_ref(plane, 0)
        if ax is None:
            return None
        z = rng.choice([0.0, depth, depth / 2])
        p = b.new_point([0.0, 0.0, z])
        b.set_attr(ax, 0, "#%d" % p)
        if rng.random() < 0.5:
            b.set_attr(ax, 1, "#%d" % b.add_stmt("IFCDIRECTION", rng.choice(["(0.,0.,1.)", "(0.,0.,-1.)",
                                                                               "(1.,0.,0.)"])))
        return b.result(), {"kind": "clip_plane_on_face", "detail": "#%d z=%g" % (s.id, z), "entity": second.keyword}
    if second.keyword == "IFCEXTRUDEDAREASOLID" or rng.random() < 0.5:
        # Second operand the same as the first: coplanar everything.
        b.set_attr(s, 2, "#%d" % first.id)
        return b.result(), {"kind": "boolean_same_operands", "detail": "#%d" % s.id, "entity": s.keyword}
    return None


MUTATORS = [
    (mut_truncate_random, 3), (mut_truncate_statement, 4), (mut_byte_flip, 8), (mut_ref_swap, 10),
    (mut_number_huge, 6), (mut_number_junk, 3), (mut_header, 4), (mut_delete, 6), (mut_dup_statement, 3),
    (mut_point_move, 8), (mut_polyline, 6), (mut_extrusion, 5), (mut_profile, 5), (mut_opening, 20),
    (mut_clipping, 8), (mut_attr_type, 10), (mut_list_size, 8),
]


def mutate(model, rng):
    """One mutated input: 1 to 3 mutations, each on the text the one before left."""
    # Mostly one mutation, so that a finding points at its cause; now and then a few together.
    steps = rng.choice([1, 1, 1, 1, 1, 1, 1, 2, 3]) if len(model.text) < 1_000_000 else 1
    cur = model
    descs = []
    text = model.text
    for n in range(steps):
        for _ in range(10):
            fn = rng.choices([f for f, _ in MUTATORS], weights=[w for _, w in MUTATORS])[0]
            try:
                out = fn(cur, rng)
            except (ValueError, IndexError, KeyError, TypeError, ZeroDivisionError):
                out = None
            if out is not None:
                break
        if out is None:
            break
        text, d = out
        descs.append(d)
        if n + 1 < steps:
            if len(text) > 4_000_000:
                break
            cur = Model(model.name, text)
    return text, descs


# ----------------------------------------------------------------------------------------------
# Scene reading.

class SceneError(Exception):
    pass


def read_scene(path):
    """Decodes NAME.vexl: returns dict with strings, positions (flat floats), corners, colours, objects."""
    try:
        with zipfile.ZipFile(path) as z:
            names = z.namelist()
            if names != ["v3.vexl"]:
                raise SceneError("archive entries %s" % names[:5])
            info = z.getinfo("v3.vexl")
            if info.compress_type != zipfile.ZIP_DEFLATED:
                raise SceneError("entry not deflated")
            data = z.read("v3.vexl")
    except zipfile.BadZipFile as e:
        raise SceneError("not a whole ZIP: %s" % e)
    except (OSError, EOFError, zlib_error()) as e:
        raise SceneError("unreadable ZIP: %s" % e)
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise SceneError("payload cut short at %d (%d wanted)" % (pos, n))
        out = data[pos:pos + n]
        pos += n
        return out

    def u32():
        return struct.unpack(">I", take(4))[0]

    if take(4) != b"vexl":
        raise SceneError("magic")
    version = u32()
    take(4 + 4 + 4 + 128)
    strings = [take(u32()) for _ in range(u32())]
    units = u32()
    # Header text: UTF-8 with a UTF-16 unit count.
    seen = 0
    while seen < units:
        lead = take(1)[0]
        length = 1 if lead < 0x80 else 2 if lead >> 5 == 6 else 3 if lead >> 4 == 14 else 4 if lead >> 3 == 30 else 0
        if length == 0:
            raise SceneError("header text not UTF-8")
        take(length - 1)
        seen += 2 if length == 4 else 1
    palette = u32()
    take(4 * palette)
    npos = u32()
    positions = struct.unpack(">%df" % (3 * npos), take(12 * npos))
    ncorner = u32()
    corners = struct.unpack(">%di" % ncorner, take(4 * ncorner))
    ncol = u32()
    colours = struct.unpack(">%dI" % ncol, take(4 * ncol))
    nobj = u32()
    objects = struct.unpack(">%dI" % nobj, take(4 * nobj))
    final = u32()
    if pos != len(data):
        raise SceneError("%d bytes after the final word" % (len(data) - pos))
    problems = []
    if version != 3:
        problems.append("version %d" % version)
    if final != 0:
        problems.append("final word %d" % final)
    if not (ncorner == ncol == nobj):
        problems.append("corner counts differ %d %d %d" % (ncorner, ncol, nobj))
    if ncorner % 3:
        problems.append("corner count not a multiple of 3")
    if not strings or strings[0] != b"":
        problems.append("string 0 not empty")
    if any(abs(c) >= npos for c in corners):
        problems.append("corner index beyond positions")
    if any(c >= palette for c in colours):
        problems.append("colour beyond palette")
    if any(o < 1 or o >= len(strings) for o in objects):
        problems.append("object outside string table")
    return {"strings": strings, "positions": positions, "corners": corners, "objects": objects,
            "problems": problems}


def zlib_error():
    import zlib
    return zlib.error


def scene_objects(scene):
    """Per visual id: (triangle count, closed) with vertices welded by position."""
    pos, corners, objects, strings = scene["positions"], scene["corners"], scene["objects"], scene["strings"]
    per = {}
    for t in range(0, len(corners) - 2, 3):
        per.setdefault(objects[t], []).append(t)
    out = {}
    for obj, tris in per.items():
        name = strings[obj].decode("latin-1") if obj < len(strings) else str(obj)
        closed = None
        if len(tris) <= 200000:
            weld, edges = {}, {}
            for t in tris:
                vs = []
                for k in range(3):
                    i = abs(corners[t + k])
                    key = pos[3 * i:3 * i + 3]
                    vs.append(weld.setdefault(key, len(weld)))
                for a, b in ((vs[0], vs[1]), (vs[1], vs[2]), (vs[2], vs[0])):
                    if a == b:
                        continue
                    e = (a, b) if a < b else (b, a)
                    edges[e] = edges.get(e, 0) + 1
            closed = bool(edges) and all(c == 2 for c in edges.values())
        out[name] = (len(tris), closed)
    return out


# ----------------------------------------------------------------------------------------------
# Running the program.

SHIM_C = r"""
#define _GNU_SOURCE
#include <time.h>
#include <unistd.h>
/* The program's closing pause, and any other sleep, returns at once. */
int nanosleep(const struct timespec *req, struct timespec *rem) {
  (void)req; if (rem) { rem->tv_sec = 0; rem->tv_nsec = 0; } return 0; }
int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem) {
  (void)clock; (void)flags; (void)req; if (rem) { rem->tv_sec = 0; rem->tv_nsec = 0; } return 0; }
unsigned int sleep(unsigned int seconds) { (void)seconds; return 0; }
int usleep(useconds_t usec) { (void)usec; return 0; }
"""


def build_shim(out):
    src = os.path.join(out, "nosleep.c")
    lib = os.path.join(out, "nosleep.so")
    with open(src, "w") as f:
        f.write(SHIM_C)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", lib, src], check=True)
    return lib


class Runner:
    def __init__(self, program, out, timeout, shim, engine_threads, memory_mb):
        self.program = os.path.abspath(program)
        self.out = out
        self.timeout = timeout
        self.env = dict(os.environ)
        self.env["LD_PRELOAD"] = shim
        if engine_threads is not None:
            self.env["IFCENGINE_THREADS"] = str(engine_threads)
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.memory = memory_mb * 1024 * 1024

    def _limits(self):
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (self.memory, self.memory))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    def run(self, text, stem, keep_dir=False):
        """Runs the program on `text` (Latin-1 str or bytes) saved as STEM.ifc; returns the result dict."""
        d = tempfile.mkdtemp(prefix="run-", dir=os.path.join(self.out, "work"))
        path = os.path.join(d, stem + ".ifc")
        with open(path, "wb") as f:
            f.write(text.encode("latin-1") if isinstance(text, str) else text)
        log = os.path.join(d, "stdout.txt")
        t0 = time.monotonic()
        stacks = None
        with open(log, "wb") as lf:
            p = subprocess.Popen([self.program, path], cwd=d, env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=lf, stderr=subprocess.STDOUT, start_new_session=True,
                                 preexec_fn=self._limits)
            try:
                rc = p.wait(timeout=self.timeout)
                timed_out = False
            except subprocess.TimeoutExpired:
                timed_out = True
                stacks = gdb_attach(p.pid)
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                rc = p.wait()
        elapsed = time.monotonic() - t0
        with open(log, "rb") as lf:
            raw = lf.read()
        res = classify(raw, rc, timed_out, d, stem)
        res["seconds"] = round(elapsed, 2)
        res["stacks"] = stacks
        res["dir"] = d
        if not keep_dir:
            shutil.rmtree(d, ignore_errors=True)
        return res


def gdb_attach(pid):
    try:
        r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                            "-ex", "thread apply all bt 25"], capture_output=True, text=True, timeout=90,
                           errors="replace")
        return r.stdout[-60000:]
    except (subprocess.TimeoutExpired, OSError):
        return None


def gdb_crash_frames(runner, path):
    """Reruns a crashing input under gdb; returns the backtrace text."""
    env = dict(runner.env)
    try:
        r = subprocess.run(["gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex", "set startup-with-shell off",
                            "-ex", "set environment LD_PRELOAD=" + env["LD_PRELOAD"], "-ex", "run",
                            "-ex", "bt 30", "--args", runner.program, path],
                           capture_output=True, text=True, timeout=300, errors="replace",
                           cwd=os.path.dirname(path), stdin=subprocess.DEVNULL,
                           env={k: v for k, v in env.items() if k != "LD_PRELOAD"})
        return r.stdout[-30000:]
    except (subprocess.TimeoutExpired, OSError):
        return None


FRAME = re.compile(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(.+?) \(", re.M)
WAIT_FRAMES = re.compile(r"futex|pthread_cond|__GI___poll|nanosleep|__lll_lock|do_futex|pthread_join|"
                         r"sem_wait|clock_nanosleep|epoll|__GI___wait4|syscall|condition_variable|std::thread::join|"
                         r"jthread|_M_wait|__wait")


def product_frames(bt, limit=3):
    """The top frames of a backtrace that belong to the program (namespaces of the project or CGAL)."""
    frames = [f.strip() for f in FRAME.findall(bt or "")]
    keep = []
    for f in frames:
        short = re.sub(r"<.*>", "<>", f)
        short = re.sub(r"\(.*", "", short)
        if re.search(r"ifcengine|Tolvar|CGAL|main", short) and not WAIT_FRAMES.search(short):
            keep.append(short[:120])
        if len(keep) >= limit:
            break
    return keep


def busy_thread_frames(stacks):
    """For a hang: the frames of the first thread that is not waiting."""
    if not stacks:
        return []
    threads = re.split(r"\nThread \d+ ", stacks)
    best = []
    for t in threads:
        top = FRAME.findall(t)[:3]
        if top and not any(WAIT_FRAMES.search(x) for x in top):
            fr = product_frames(t)
            if fr:
                return fr
    for t in threads:
        fr = product_frames(t)
        if fr and not best:
            best = fr
    return best


def classify(raw, rc, timed_out, d, stem):
    text = raw.decode("utf-8", "replace")
    lines = text.splitlines()
    extra = [l for l in lines if not any(p.match(l) for p in STANDARD_LINES) and not l.startswith(d + "/")]
    res = {"rc": rc, "lines": len(lines), "extra": extra[:20]}
    if timed_out:
        res["class"] = "hang"
        return res
    if rc < 0:
        res["class"] = "crash"
        res["signal"] = signal.Signals(-rc).name if -rc in signal.Signals._value2member_map_ else str(-rc)
        return res
    if rc != 255:
        res["class"] = "crash"
        res["signal"] = "exit %d" % rc
        return res
    if "Done." not in lines:
        if not extra:
            res["class"] = "crash"
            res["signal"] = "no message"
            return res
        res["class"] = "error"
        res["message"] = extra[0].replace(d + "/", "")[:300]
        if INTERNAL_ERROR.search(extra[0]):
            res["internal"] = True
        return res
    res["class"] = "done"
    vexl = os.path.join(d, stem + ".vexl")
    data = os.path.join(d, stem + "_data.json")
    try:
        scene = read_scene(vexl)
        if scene["problems"]:
            res["class"] = "broken-output"
            res["problem"] = "scene: " + "; ".join(scene["problems"])
            return res
    except (SceneError, FileNotFoundError, struct.error) as e:
        res["class"] = "broken-output"
        res["problem"] = "scene: %s" % e
        return res
    try:
        with open(data, "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
        res["elements"] = len(doc.get("Elements", []))
    except (ValueError, OSError, UnicodeDecodeError, AttributeError) as e:
        res["class"] = "broken-output"
        res["problem"] = "data: %s" % str(e)[:200]
        return res
    bad = [v for v in scene["positions"] if not math.isfinite(v)]
    if bad:
        res["class"] = "nonfinite"
        res["problem"] = "%d of %d coordinates not finite" % (len(bad), len(scene["positions"]))
        return res
    res["objects"] = scene_objects(scene)
    res["positions"] = len(scene["positions"]) // 3
    return res


# ----------------------------------------------------------------------------------------------
# Campaign.

def compare_with_baseline(res, base):
    """Turns a "done" result into partial or opened when it lost objects or closedness."""
    if res["class"] != "done" or not base or base.get("class") != "done":
        return
    bo, mo = base["objects"], res["objects"]
    missing = [k for k in bo if k not in mo]
    opened = [k for k, (n, closed) in mo.items() if closed is False and bo.get(k, (0, None))[1] is True]
    if missing and not res["extra"]:
        res["class"] = "partial"
        res["problem"] = "%d of %d objects missing" % (len(missing), len(bo))
        res["missing"] = missing[:5]
    elif opened and not res["extra"]:
        res["class"] = "opened"
        res["problem"] = "%d objects closed before are open" % len(opened)
        res["opened_ids"] = opened[:5]


def slug(text):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text)[:90].strip("_")


def signature(res, descs, model_name, frames):
    cls = res["class"]
    kinds = "+".join(d["kind"] for d in descs) or "none"
    ents = "+".join(d.get("entity", "") for d in descs if d.get("entity")) or "-"
    if cls == "crash":
        return "crash %s %s" % (res.get("signal"), " | ".join(frames) if frames else kinds + " " + model_name)
    if cls == "hang":
        return "hang %s" % (" | ".join(frames) if frames else kinds + " " + model_name)
    if cls == "error":
        return "internal-error %s" % re.sub(r"\d+", "N", res.get("message", ""))[:100]
    if cls == "refused":
        return "refused %s" % kinds
    if cls == "broken-output":
        return "broken-output %s" % re.sub(r"\d+", "N", res.get("problem", ""))[:80]
    first = descs[0]["kind"] if descs else "none"
    return "%s %s %s" % (cls, first, ents.split("+")[0])


def known_fault(cls, text):
    for name, kcls, rx in KNOWN_RULES:
        if (kcls is None or kcls == cls) and re.search(rx, text):
            return name
    return None


NUMBER = re.compile(r"(?<![#\w.])[-+]?(?:\d+\.?\d*(?:[eE][-+]?\d+)|\d{30,}\.?\d*)")


def has_huge_number(text):
    """Whether the text holds a number beyond single precision (or one that reads as infinite)."""
    for m in NUMBER.finditer(text):
        try:
            if abs(float(m.group(0))) > 3.0e38:
                return True
        except ValueError:
            pass
    return False


def known_fault_of(cls, sig, descs, backtrace):
    """A known fault that explains the finding. Outcomes of the mutations themselves (partial,
    opened, refused) match on the mutations' kinds; the others on any of their text."""
    if cls in ("partial", "opened", "refused"):
        for name, kcls, rx in KNOWN_RULES:
            if (kcls is None or kcls == cls) and descs and any(re.search(rx, "kind=" + d["kind"]) for d in descs):
                return name
        return None
    text = " ".join([sig, " ".join("kind=" + d["kind"] for d in descs),
                     " ".join(d.get("detail", "") for d in descs), backtrace])
    return known_fault(cls, text)


def expected_outcome(cls, descs):
    kinds = " ".join("kind=" + d["kind"] for d in descs)
    for name, kcls, rx in EXPECTED_RULES:
        # One mutation that explains the outcome is enough.
        if kcls == cls and descs and any(re.search(rx, "kind=" + d["kind"]) for d in descs):
            return name
    return None


class Campaign:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        os.makedirs(os.path.join(self.out, "work"), exist_ok=True)
        os.makedirs(os.path.join(self.out, "findings"), exist_ok=True)
        self.shim = build_shim(self.out)
        self.runner = Runner(args.program, self.out, args.timeout, self.shim, args.engine_threads, args.memory_mb)
        self.lock = threading.Lock()
        self.counts = {}
        self.findings = {}
        self.errors = {}
        self.crash_frames = {}
        self.total = 0
        self.runs = open(os.path.join(self.out, "runs.jsonl"), "a")

    def corpus(self):
        files = sorted(f for f in os.listdir(self.args.corpus) if f.endswith(".ifc"))
        out = []
        for f in files:
            p = os.path.join(self.args.corpus, f)
            if os.path.getsize(p) <= self.args.max_bytes:
                out.append(p)
        return out

    def baselines(self, paths):
        cache = os.path.join(self.out, "baselines.json")
        known = {}
        if os.path.exists(cache):
            with open(cache) as f:
                known = json.load(f)
        todo = [p for p in paths if os.path.basename(p) not in known]

        def one(p):
            with open(p, "rb") as f:
                text = f.read().decode("latin-1")
            stem = os.path.basename(p)[:-4]
            res = self.runner.run(text, stem)
            res.pop("stacks", None)
            if "objects" in res:
                res["objects"] = {k: list(v) for k, v in res["objects"].items()}
            print("baseline %-70s %-8s %6.1fs" % (os.path.basename(p), res["class"], res["seconds"]), flush=True)
            return os.path.basename(p), res

        with concurrent.futures.ThreadPoolExecutor(self.args.jobs) as ex:
            for name, res in ex.map(one, todo):
                known[name] = res
        with open(cache, "w") as f:
            json.dump(known, f)
        for v in known.values():
            if "objects" in v:
                v["objects"] = {k: tuple(x) for k, x in v["objects"].items()}
        return known

    def record(self, name, text, descs, res):
        cls = res["class"]
        with self.lock:
            self.total += 1
            self.counts[cls] = self.counts.get(cls, 0) + 1
            if cls == "error":
                key = "%-22s %s" % ("+".join(d["kind"] for d in descs) or "none", re.sub(r"\d+", "N", res.get("message", ""))[:110])
                self.errors[key] = self.errors.get(key, 0) + 1
        if (cls == "error" and not res.get("internal") and descs and res.get("message", "").startswith("Failed to read")
                and all(WELL_FORMED_KINDS.match(d["kind"]) for d in descs)):
            cls = res["class"] = "refused"
        is_finding = cls in ("crash", "hang", "nonfinite", "partial", "opened", "broken-output", "refused") or (
            cls == "error" and res.get("internal"))
        frames = []
        if cls == "crash":
            cheap = "%s %s %s" % (res.get("signal"), descs[0]["kind"] if descs else "", name)
            with self.lock:
                cached = self.crash_frames.get(cheap)
            if cached is None:
                d = tempfile.mkdtemp(prefix="gdb-", dir=os.path.join(self.out, "work"))
                path = os.path.join(d, name[:-4] + ".ifc")
                with open(path, "wb") as f:
                    f.write(text.encode("latin-1"))
                bt = gdb_crash_frames(self.runner, path) or ""
                shutil.rmtree(d, ignore_errors=True)
                cached = (product_frames(bt), bt)
                with self.lock:
                    self.crash_frames[cheap] = cached
            frames, res["backtrace"] = cached[0], cached[1][-8000:]
        elif cls == "hang":
            frames = busy_thread_frames(res.get("stacks"))
        line = {"model": name, "seed": res.get("seed"), "mutations": descs, "class": cls, "rc": res["rc"], "seconds": res["seconds"],
                "signal": res.get("signal"), "message": res.get("message"), "problem": res.get("problem")}
        sig = None
        if is_finding:
            sig = signature(res, descs, name, frames)
            extra_text = res.get("backtrace", "")
            if cls == "nonfinite" and has_huge_number(text):
                extra_text += " huge-number-in-input"
            known = known_fault_of(cls if cls != "error" else "internal-error", sig, descs, extra_text)
            expected = None if known else expected_outcome(cls, descs)
            if expected:
                known = "expected: " + expected
            line["signature"] = sig
            line["known"] = known
            with self.lock:
                f = self.findings.get(sig)
                if f is None:
                    folder = os.path.join(self.out, "findings", hashlib.sha1(sig.encode()).hexdigest()[:10] + "-" +
                                          slug(cls + "-" + (descs[0]["kind"] if descs else "none")))
                    os.makedirs(folder, exist_ok=True)
                    with open(os.path.join(folder, name), "wb") as fh:
                        fh.write(text.encode("latin-1"))
                    info = {"signature": sig, "class": cls, "known": known, "model": name, "mutations": descs,
                            "result": {k: v for k, v in res.items() if k not in ("objects", "stacks", "dir")},
                            "frames": frames}
                    with open(os.path.join(folder, "info.json"), "w") as fh:
                        json.dump(info, fh, indent=1)
                    if res.get("stacks"):
                        with open(os.path.join(folder, "stacks.txt"), "w") as fh:
                            fh.write(res["stacks"])
                    f = self.findings[sig] = {"class": cls, "known": known, "count": 0, "folder": folder,
                                              "size": len(text), "models": set()}
                    print("NEW %s%s: %s (%s)" % ("known " if known else "", cls, sig, folder), flush=True)
                f["count"] += 1
                f["models"].add(name)
        with self.lock:
            self.runs.write(json.dumps(line) + "\n")
            self.runs.flush()

    def run(self):
        paths = self.corpus()
        base = self.baselines(paths)
        for name, res in base.items():
            if res["class"] not in ("done", "error"):
                self.record(name, "", [{"kind": "baseline", "detail": "", "entity": ""}], dict(res))
        models, weights = [], []
        for p in paths:
            b = base.get(os.path.basename(p))
            if b is None or b["seconds"] > self.args.timeout / 2:
                continue
            models.append(p)
            # Cheap models run more often: many inputs per minute, every model still visited.
            weights.append(1.0 / max(0.3, b["seconds"]))
        rng = random.Random(self.args.seed)
        deadline = time.monotonic() + self.args.minutes * 60
        cache = {}
        cache_lock = threading.Lock()

        def load(p):
            with cache_lock:
                m = cache.get(p)
            if m is None:
                with open(p, "rb") as f:
                    m = Model(os.path.basename(p), f.read().decode("latin-1"))
                with cache_lock:
                    cache[p] = m
            return m

        def job(i, p, seed):
            m = load(p)
            r = random.Random(seed)
            text, descs = mutate(m, r)
            res = self.runner.run(text, m.name[:-4])
            compare_with_baseline(res, base.get(m.name))
            res["seed"] = seed
            self.record(m.name, text, descs, res)
            return i

        i = 0
        pending = set()
        last_print = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(self.args.jobs) as ex:
            while time.monotonic() < deadline and (self.args.count == 0 or i < self.args.count):
                while len(pending) < self.args.jobs * 2 and (self.args.count == 0 or i < self.args.count):
                    p = rng.choices(models, weights=weights)[0]
                    pending.add(ex.submit(job, i, p, rng.getrandbits(64)))
                    i += 1
                done, pending = concurrent.futures.wait(pending, timeout=5,
                                                        return_when=concurrent.futures.FIRST_COMPLETED)
                for fut in done:
                    fut.result()
                if time.monotonic() - last_print > 60:
                    last_print = time.monotonic()
                    self.write_summary(final=False)
            concurrent.futures.wait(pending)
        self.write_summary(final=True)

    def write_summary(self, final):
        with self.lock:
            c = dict(self.counts)
            rows = [("inputs", self.total, "", "")]
            for cls in ("crash", "hang", "nonfinite", "partial", "opened", "broken-output", "refused"):
                sigs = [f for f in self.findings.values() if f["class"] == cls]
                kn = [f for f in sigs if f["known"] and not f["known"].startswith("expected")]
                ex = [f for f in sigs if f["known"] and f["known"].startswith("expected")]
                new_ = [f for f in sigs if not f["known"]]
                rows.append((cls, c.get(cls, 0), "%d known/%d expected/%d new" % (len(kn), len(ex), len(new_)),
                             "inputs: %d known, %d expected, %d new" % (
                                 sum(f["count"] for f in kn), sum(f["count"] for f in ex),
                                 sum(f["count"] for f in new_))))
            ie = [f for f in self.findings.values() if f["class"] == "error"]
            rows.append(("internal-error", sum(f["count"] for f in ie), "%d signatures" % len(ie), ""))
            rows.append(("error (report)", c.get("error", 0), "", ""))
            rows.append(("done", c.get("done", 0), "", ""))
            lines = ["%-16s %8s  %-30s %s" % ("class", "inputs", "signatures", "")]
            lines += ["%-16s %8s  %-30s %s" % r for r in rows]
            lines.append("")
            lines.append("findings (signature: inputs, known fault, first input):")
            order = lambda kv: (0 if not kv[1]["known"] else 2 if kv[1]["known"].startswith("expected") else 1, kv[0])
            for sig, f in sorted(self.findings.items(), key=order):
                lines.append("  [%s] %s: %d input(s) in %d model(s)%s\n      %s" % (
                    "NEW" if not f["known"] else "expected" if f["known"].startswith("expected") else "known", sig, f["count"], len(f["models"]),
                    " -- " + f["known"] if f["known"] else "", f["folder"]))
            lines.append("")
            lines.append("error reports (message: inputs):")
            for k, v in sorted(self.errors.items(), key=lambda kv: -kv[1])[:25]:
                lines.append("  %5d  %s" % (v, k))
        text = "\n".join(lines)
        with open(os.path.join(self.out, "summary.txt"), "w") as f:
            f.write(text + "\n")
        if final:
            print(text)
        else:
            print("[%s] %d inputs: %s" % (time.strftime("%H:%M:%S"), self.total,
                                          ", ".join("%s %d" % kv for kv in sorted(c.items()))), flush=True)


# ----------------------------------------------------------------------------------------------
# Replay and minimisation.

def baseline_for(args, runner, model_path):
    if not model_path:
        return None
    with open(model_path, "rb") as f:
        text = f.read().decode("latin-1")
    res = runner.run(text, os.path.basename(model_path)[:-4])
    return res


def outcome_key(runner, text, stem, base):
    res = runner.run(text, stem)
    compare_with_baseline(res, base)
    frames = []
    if res["class"] == "hang":
        frames = busy_thread_frames(res.get("stacks"))[:1]
    key = (res["class"], res.get("signal"), tuple(frames),
           re.sub(r"\d+", "N", res.get("message", ""))[:80] if res["class"] == "error" else "")
    return key, res


def replay(args, runner):
    with open(args.replay, "rb") as f:
        text = f.read().decode("latin-1")
    base = baseline_for(args, runner, args.baseline_model)
    stem = os.path.basename(args.replay)[:-4] or "input"
    res = runner.run(text, stem, keep_dir=True)
    compare_with_baseline(res, base)
    res.pop("objects", None)
    print(json.dumps(res, indent=1, default=str))


def minimise(args, runner):
    """Statement-level delta debugging: drops DATA statements while the outcome stays the same."""
    with open(args.minimise, "rb") as f:
        text = f.read().decode("latin-1")
    base = baseline_for(args, runner, args.baseline_model)
    stem = os.path.basename(args.minimise)[:-4] or "input"
    want, res = outcome_key(runner, text, stem, base)
    print("outcome to keep:", want, flush=True)
    m = Model(stem, text)
    head, tail = text[:m.data_start], text[m.data_end:]
    stmts = [text[s.start:s.end] for s in m.order]

    def build(keep):
        return head + "\n" + "\n".join(keep) + "\n" + tail

    def holds(keep):
        k, _ = outcome_key(runner, build(keep), stem, base)
        return k == want

    n = 2
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        while len(stmts) >= 2:
            size = max(1, len(stmts) // n)
            chunks = [(i, min(len(stmts), i + size)) for i in range(0, len(stmts), size)]
            cands = [stmts[:a] + stmts[b:] for a, b in chunks]
            reduced = False
            for start in range(0, len(cands), args.jobs):
                batch = cands[start:start + args.jobs]
                results = list(ex.map(holds, batch))
                for c, ok in zip(batch, results):
                    if ok:
                        stmts = c
                        n = max(n - 1, 2)
                        reduced = True
                        break
                if reduced:
                    break
            print("  %d statements, granularity %d" % (len(stmts), n), flush=True)
            if not reduced:
                if size == 1:
                    break
                n = min(len(stmts), n * 2)
    out = args.minimise[:-4] + ".min.ifc"
    with open(out, "w", encoding="latin-1") as f:
        f.write(build(stmts))
    print("minimised to %d statements: %s" % (len(stmts), out))


def resummarise(args):
    """Reads OUT/runs.jsonl and OUT/findings again and prints the table with the current rules."""
    c = Campaign.__new__(Campaign)
    c.args, c.out = args, os.path.abspath(args.out)
    c.lock = threading.Lock()
    c.counts, c.findings, c.errors, c.total = {}, {}, {}, 0
    infos = {}
    for d in sorted(os.listdir(os.path.join(c.out, "findings"))):
        try:
            with open(os.path.join(c.out, "findings", d, "info.json")) as f:
                i = json.load(f)
            infos[i["signature"]] = (os.path.join(c.out, "findings", d), i)
        except (OSError, ValueError, KeyError):
            pass
    with open(os.path.join(c.out, "runs.jsonl")) as f:
        for line in f:
            r = json.loads(line)
            cls, descs = r["class"], r["mutations"]
            c.total += 1
            c.counts[cls] = c.counts.get(cls, 0) + 1
            if cls == "error":
                key = "%-22s %s" % ("+".join(d["kind"] for d in descs) or "none",
                                    re.sub(r"\d+", "N", r.get("message") or "")[:110])
                c.errors[key] = c.errors.get(key, 0) + 1
            sig = r.get("signature")
            if not sig:
                continue
            folder, info = infos.get(sig, (None, {}))
            bt = (info.get("result") or {}).get("backtrace", "")
            if cls == "nonfinite" and folder:
                for name in os.listdir(folder):
                    if name.endswith(".ifc"):
                        with open(os.path.join(folder, name), "rb") as fh:
                            if has_huge_number(fh.read().decode("latin-1")):
                                bt += " huge-number-in-input"
            known = known_fault_of(cls if cls != "error" else "internal-error", sig, descs, bt)
            if not known:
                expected = expected_outcome(cls, descs)
                known = "expected: " + expected if expected else None
            f_ = c.findings.get(sig)
            if f_ is None:
                f_ = c.findings[sig] = {"class": cls, "known": known, "count": 0, "folder": folder, "models": set()}
            f_["count"] += 1
            f_["models"].add(r["model"])
    c.write_summary(final=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_corpus = os.path.normpath(os.path.join(here, "..", "..", "..", "..", "shared", "ifc"))
    if not os.path.isdir(default_corpus):
        default_corpus = "/work/shared/ifc"
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", default="build/bin/ifc2vexl")
    ap.add_argument("--corpus", default=default_corpus)
    ap.add_argument("--out", default="/tmp/campaign")
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--count", type=int, default=0, help="stop after this many inputs (0: by time only)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-bytes", type=int, default=5_000_000, help="skip models larger than this")
    ap.add_argument("--engine-threads", type=int, default=1, help="IFCENGINE_THREADS for the program")
    ap.add_argument("--memory-mb", type=int, default=6144, help="address-space limit per run")
    ap.add_argument("--replay", help="run one input and print its classification")
    ap.add_argument("--minimise", help="shrink one input while its outcome holds")
    ap.add_argument("--baseline-model", help="the unmutated model, for partial/opened outcomes")
    ap.add_argument("--resummarise", action="store_true", help="print the table of OUT again with the current rules")
    args = ap.parse_args()
    args.jobs = max(1, min(4, args.jobs))
    if args.resummarise:
        resummarise(args)
        return
    if args.replay or args.minimise:
        out = os.path.abspath(args.out)
        os.makedirs(os.path.join(out, "work"), exist_ok=True)
        runner = Runner(args.program, out, args.timeout, build_shim(out), args.engine_threads, args.memory_mb)
        args.out = out
        (replay if args.replay else minimise)(args, runner)
        return
    Campaign(args).run()


if __name__ == "__main__":
    main()
