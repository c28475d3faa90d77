#!/usr/bin/env python3
"""Generates decoder/layer2_tables.cpp from the Layer II allocation tables.

Usage: scripts/gen_layer2_tables.py [TABLES_DIR] > decoder/layer2_tables.cpp
TABLES_DIR defaults to ../shared/tables (relative to the repository root).

Each allocation table of the standard lists, per subband, the width of the allocation field and
the number of quantisation levels of every allocation code. The decoder keeps each table in a
compact form: four groups of consecutive subbands (two groups with 4-bit fields, one with 3-bit
and one with 2-bit fields), each with a subband count and a row of 16 quantisation classes. This
script derives that form, checks that it reproduces every subband of the full table, and checks
it against the compact form written out below. It also derives the MPEG-1 table choice from the
bitrate per channel.
"""
import os
import sys

# Levels of quantisation classes 1 .. 17 (class 0: no samples).
CLASS_LEVELS = [3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767,
                65535]

# The compact form, as (subband count, levels by code 1 ..) per group; None for an empty group.
_A0 = [3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535]
_A1 = [3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535]
_A2 = [3, 5, 7, 9, 15, 31, 65535]
_A3 = [3, 5, 65535]
_C0 = [3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767]
_C2 = [3, 5, 9, 15, 31, 63, 127]
_L0 = [3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383]
_L2 = [3, 5, 9, 15, 31, 63, 127]
_L3 = [3, 5, 9]
COMPACT = [
    [(3, _A0), (8, _A1), (12, _A2), (4, _A3)],
    [(3, _A0), (8, _A1), (12, _A2), (7, _A3)],
    [(2, _C0), None, (6, _C2), None],
    [(2, _C0), None, (10, _C2), None],
    [(4, _L0), None, (7, _L2), (19, _L3)],
]
GROUP_BITS = [4, 4, 3, 2]
TABLE_NAMES = ["11172-3:3-B.2a", "11172-3:3-B.2b", "11172-3:3-B.2c", "11172-3:3-B.2d",
               "13818-3:B.1"]


def fail(msg):
    sys.stderr.write("gen_layer2_tables: " + msg + "\n")
    sys.exit(1)


def read_alloc(path):
    tables, cur = {}, None
    for line in open(path):
        f = line.split()
        if not f or f[0].startswith("#") or f[0] == "class":
            continue
        if f[0] == "table":
            cur = tables.setdefault(f[1], {"sblimit": int(f[3]), "rows": []})
            continue
        sb, nbal, levels = int(f[0]), int(f[1]), [int(x) for x in f[2:]]
        if sb != len(cur["rows"]) or len(levels) != (1 << nbal) - 1:
            fail("bad subband line: " + line.strip())
        cur["rows"].append((nbal, levels))
    return tables


def read_bitrates(path):
    for line in open(path):
        f = line.split()
        if len(f) == 19 and f[0] == "bitrate" and f[1] == "MPEG1" and f[2] == "L2":
            return [int(x) for x in f[3:]]
    fail("no MPEG1 Layer II bitrate line")


def compact_form(name, t):
    """Splits the subbands into runs of equal rows and assigns them to the four groups."""
    runs = []
    for nbal, levels in t["rows"]:
        if runs and runs[-1][1] == nbal and runs[-1][2] == levels:
            runs[-1][0] += 1
        else:
            runs.append([1, nbal, levels])
    groups = [None] * 4
    for count, nbal, levels in runs:
        slot = {4: [0, 1], 3: [2], 2: [3]}.get(nbal)
        free = [g for g in (slot or []) if groups[g] is None]
        if not free:
            fail(f"{name}: cannot place a run of {count} subbands with {nbal}-bit fields")
        groups[free[0]] = (count, levels)
    if sum(g[0] for g in groups if g) != t["sblimit"]:
        fail(f"{name}: groups do not cover sblimit")
    return groups


def table_select(bitrates):
    """MPEG-1 allocation table by mode, sample_rate_index, bitrate_index; -1 where forbidden."""
    sel = []
    for mode in range(4):
        by_fs = []
        for fs in range(3):  # 44100, 48000, 32000 Hz
            row = []
            for bi in range(16):
                total = bitrates[bi]
                if bi == 15:
                    row.append(-1)
                    continue
                if mode == 3:
                    forbidden = total in (224, 256, 320, 384)
                    per_ch = total
                else:
                    forbidden = total in (32, 48, 56, 80)
                    per_ch = total // 2
                if forbidden:
                    row.append(-1)
                elif bi != 0 and per_ch <= 48:
                    row.append(3 if fs == 2 else 2)
                elif bi != 0 and per_ch <= 80:
                    row.append(0)
                else:
                    row.append(0 if fs == 1 else 1)
            by_fs.append(row)
        sel.append(by_fs)
    return sel


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "..", "shared", "tables")
    tables = read_alloc(os.path.join(tdir, "layer2_alloc.txt"))
    bitrates = read_bitrates(os.path.join(tdir, "misc.txt"))
    bitrates[15] = 0
    forms = []
    for i, name in enumerate(TABLE_NAMES):
        if name not in tables:
            fail("missing table " + name)
        form = compact_form(name, tables[name])
        if form != [tuple(g) if g else None for g in COMPACT[i]]:
            fail(f"{name}: does not match the compact form")
        forms.append(form)

    out = []
    w = out.append
    w("// Generated by scripts/gen_layer2_tables.py from the Layer II allocation tables; do not edit.")
    w("// clang-format off")
    w('#include "decoder/layer2.h"')
    w("")
    w("// Allocation tables in compact form: per group of subbands, the quantisation class of each")
    w("// allocation code (0 = no samples). Classes 1 .. 17 have 3, 5, 7, 9, 15, 31, ... 65535 levels.")
    w("const int8_t l2AllocClasses[5][4][16] = {")
    for i, form in enumerate(forms):
        w(f"    {{  // {i}: ISO/IEC {TABLE_NAMES[i]}")
        for g in range(4):
            row = [0] * 16
            if form[g]:
                for code, lv in enumerate(form[g][1], start=1):
                    row[code] = CLASS_LEVELS.index(lv) + 1
            w("        {" + ", ".join(str(x) for x in row) + "},")
        w("    },")
    w("};")
    w("")
    w("// Subbands in each group of each table.")
    w("const int32_t l2AllocSubbands[5][4] = {")
    for i, form in enumerate(forms):
        counts = [g[0] if g else 0 for g in form]
        w("    {" + ", ".join(str(c) for c in counts) + f"}},  // sblimit {sum(counts)}")
    w("};")
    w("")
    w("// MPEG-1 table choice (ISO/IEC 11172-3 Annex B, by bitrate per channel and sampling")
    w("// frequency) by mode, sample_rate_index (44100, 48000, 32000 Hz) and bitrate_index;")
    w("// -1 where the standard does not allow the bitrate with the mode.")
    w("const int8_t l2TableSelect[4][3][16] = {")
    for mode, by_fs in enumerate(table_select(bitrates)):
        w(f"    {{  // mode {mode}")
        for row in by_fs:
            w("        {" + ", ".join(str(x) for x in row) + "},")
        w("    },")
    w("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
