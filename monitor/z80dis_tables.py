#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes z80dis_tables.cpp, the disassembler's mnemonic tables `major` and `minor`.

The tables are mechanical: the Z80 opcode byte splits into x (bits 7-6), y (bits 5-3) and
z (bits 2-0), and each group follows from that split. Run this script from any folder to
regenerate the file beside it; the generated file is committed.

Entry codes (the low byte, signed, is the number of operand bytes after the opcode bytes):
  0x00  no operand            0x01  one byte, "%02x"        0x02  word, "%02x%02x" high, low
  0x101 relative jump target  0x102 displacement, immediate 0x100 DD CB / FD CB displacement
  0xFF  DD or FD in front of a byte without an indexed form: the prefix alone
A prefix entry has no template; its code is the `minor` group to continue in.
"""

import os

R = ["b", "c", "d", "e", "h", "l", "(hl)", "a"]
RP = ["bc", "de", "hl", "sp"]
RP2 = ["bc", "de", "hl", "af"]
CC = ["nz", "z", "nc", "c", "po", "pe", "p", "m"]
ALU = ["add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "]
ROT = ["rlc", "rrc", "rl", "rr", "sla", "sra", "slia", "srl"]
N = "%02xh"
NN = "%02x%02xh"
TARGET = "%04xh"

UNDEFINED = "undefined"  # emitted as the constant `undefined`
TRAP = "emulator trap"   # emitted as the constant `trap`
UNDOC = ";undoc equiv"


def base():
    t = [None] * 256
    for op in range(256):
        x, y, z = op >> 6, (op >> 3) & 7, op & 7
        p, q = y >> 1, y & 1
        if x == 0:
            if z == 0:
                t[op] = [("nop", 0), ("ex af,af'", 0), ("djnz " + TARGET, 0x101),
                         ("jr " + TARGET, 0x101)][y] if y < 4 else \
                    ("jr %s,%s" % (CC[y - 4], TARGET), 0x101)
            elif z == 1:
                t[op] = ("ld %s,%s" % (RP[p], NN), 2) if q == 0 else ("add hl,%s" % RP[p], 0)
            elif z == 2:
                t[op] = [[("ld (bc),a", 0), ("ld (de),a", 0), ("ld (%s),hl" % NN, 2),
                          ("ld (%s),a" % NN, 2)],
                         [("ld a,(bc)", 0), ("ld a,(de)", 0), ("ld hl,(%s)" % NN, 2),
                          ("ld a,(%s)" % NN, 2)]][q][p]
            elif z == 3:
                t[op] = ("%s %s" % (["inc", "dec"][q], RP[p]), 0)
            elif z == 4:
                t[op] = ("inc " + R[y], 0)
            elif z == 5:
                t[op] = ("dec " + R[y], 0)
            elif z == 6:
                t[op] = ("ld %s,%s" % (R[y], N), 1)
            else:
                t[op] = (["rlca", "rrca", "rla", "rra", "daa", "cpl", "scf", "ccf"][y], 0)
        elif x == 1:
            t[op] = ("halt", 0) if op == 0x76 else ("ld %s,%s" % (R[y], R[z]), 0)
        elif x == 2:
            t[op] = (ALU[y] + R[z], 0)
        else:
            if z == 0:
                t[op] = ("ret " + CC[y], 0)
            elif z == 1:
                t[op] = ("pop " + RP2[p], 0) if q == 0 else \
                    [("ret", 0), ("exx", 0), ("jp (hl)", 0), ("ld sp,hl", 0)][p]
            elif z == 2:
                t[op] = ("jp %s,%s" % (CC[y], NN), 2)
            elif z == 3:
                t[op] = [("jp " + NN, 2), (None, 0), ("out (%s),a" % N, 1),
                         ("in a,(%s)" % N, 1), ("ex (sp),hl", 0), ("ex de,hl", 0),
                         ("di", 0), ("ei", 0)][y]
            elif z == 4:
                t[op] = ("call %s,%s" % (CC[y], NN), 2)
            elif z == 5:
                t[op] = ("push " + RP2[p], 0) if q == 0 else \
                    [("call " + NN, 2), (None, 1), (None, 2), (None, 3)][p]
            elif z == 6:
                t[op] = (ALU[y] + N, 1)
            else:
                t[op] = ("rst " + ["0", "8", "10h", "18h", "20h", "28h", "30h", "38h"][y], 0)
    return t


def group_cb():
    t = []
    for op in range(256):
        x, y, z = op >> 6, (op >> 3) & 7, op & 7
        if x == 0:
            t.append(("%s %s" % (ROT[y], R[z]), 0))
        else:
            t.append(("%s %d,%s" % (["", "bit", "res", "set"][x], y, R[z]), 0))
    return t


def group_ed():
    t = [(UNDEFINED, 0)] * 256
    for op in range(0x00, 0x07):
        t[op] = (TRAP, 0)
    for i, name in enumerate(["emt_system", "emt_mouse", "emt_getdir", "emt_setdir"]):
        t[0x28 + i] = (name, 0)
    for i, name in enumerate(["emt_debug", "emt_open", "emt_close", "emt_read", "emt_write",
                              "emt_lseek", "emt_strerror", "emt_time", "emt_opendir",
                              "emt_closedir", "emt_readdir", "emt_chdir", "emt_getcwd",
                              "emt_misc", "emt_ftruncate", "emt_opendisk", "emt_closedisk"]):
        t[0x2F + i] = (name, 0)
    for op in range(0x40, 0x80):
        y, z = (op >> 3) & 7, op & 7
        p, q = y >> 1, y & 1
        if z == 0:
            t[op] = ("in (c)", 0) if y == 6 else ("in %s,(c)" % R[y], 0)
        elif z == 1:
            t[op] = ("out (c),0", 0) if y == 6 else ("out (c),%s" % R[y], 0)
        elif z == 2:
            t[op] = ("%s hl,%s" % (["sbc", "adc"][q], RP[p]), 0)
        elif z == 3:
            if p == 2:
                t[op] = ("ld (%s),hl\t%s" % (NN, UNDOC), 2) if q == 0 else \
                    ("ld hl,(%s)\t%s" % (NN, UNDOC), 2)
            else:
                t[op] = ("ld (%s),%s" % (NN, RP[p]), 2) if q == 0 else \
                    ("ld %s,(%s)" % (RP[p], NN), 2)
        elif z == 4:
            t[op] = ("neg", 0) if y == 0 else ("neg\t\t\t" + UNDOC, 0)
        elif z == 5:
            t[op] = [("retn", 0), ("reti", 0)][y] if y < 2 else ("ret\t\t\t" + UNDOC, 0)
        elif z == 6:
            t[op] = {0: ("im 0", 0), 2: ("im 1", 0), 3: ("im 2", 0),
                     4: ("im\t0\t\t" + UNDOC, 0), 6: ("im\t1\t\t" + UNDOC, 0),
                     7: ("im\t2\t\t" + UNDOC, 0)}.get(y, (UNDEFINED, 0))
        else:
            t[op] = [("ld i,a", 0), ("ld r,a", 0), ("ld a,i", 0), ("ld a,r", 0), ("rrd", 0),
                     ("rld", 0), (UNDEFINED, 0), (UNDEFINED, 0)][y]
    block = [["ldi", "cpi", "ini", "outi"], ["ldd", "cpd", "ind", "outd"],
             ["ldir", "cpir", "inir", "otir"], ["lddr", "cpdr", "indr", "otdr"]]
    for row in range(4):
        for col in range(4):
            t[0xA0 + row * 8 + col] = (block[row][col], 0)
    return t


def group_index(ix, cb_group):
    """DD (ix) or FD (iy): the base instruction with HL replaced by the index register."""
    d = "(%s+%s)" % (ix, N)
    half = {4: ix + "h", 5: ix + "l"}
    t = [(UNDEFINED, 0xFF)] * 256
    for rp_op, p in ((0x09, 0), (0x19, 1), (0x29, 2), (0x39, 3)):
        t[rp_op] = ("add %s,%s" % (ix, ix if p == 2 else RP[p]), 0)
    t[0x21] = ("ld %s,%s" % (ix, NN), 2)
    t[0x22] = ("ld (%s),%s" % (NN, ix), 2)
    t[0x2A] = ("ld %s,(%s)" % (ix, NN), 2)
    t[0x23] = ("inc " + ix, 0)
    t[0x2B] = ("dec " + ix, 0)
    for y in (4, 5):
        t[0x04 + y * 8] = ("inc " + half[y], 0)
        t[0x05 + y * 8] = ("dec " + half[y], 0)
        t[0x06 + y * 8] = ("ld %s,%s" % (half[y], N), 1)
    t[0x34] = ("inc " + d, 1)
    t[0x35] = ("dec " + d, 1)
    t[0x36] = ("ld %s,%s" % (d, N), 0x102)
    for op in range(0x40, 0x80):
        if op == 0x76:
            continue
        y, z = (op >> 3) & 7, op & 7
        if y == 6 or z == 6:
            t[op] = ("ld %s,%s" % (d if y == 6 else R[y], d if z == 6 else R[z]), 1)
        elif y in half or z in half:
            t[op] = ("ld %s,%s" % (half.get(y, R[y]), half.get(z, R[z])), 0)
    for op in range(0x80, 0xC0):
        y, z = (op >> 3) & 7, op & 7
        if z == 6:
            t[op] = (ALU[y] + d, 1)
        elif z in half:
            # The undocumented SBC on an index half is written without the accumulator.
            t[op] = (("sbc " if y == 3 else ALU[y]) + half[z], 0)
    t[0xCB] = (None, cb_group)
    t[0xE1] = ("pop " + ix, 0)
    t[0xE3] = ("ex (sp),%s" % ix, 0)
    t[0xE5] = ("push " + ix, 0)
    t[0xE9] = ("jp (%s)" % ix, 0)
    t[0xF9] = ("ld sp,%s" % ix, 0)
    return t


def group_index_cb(ix):
    """DD CB d op / FD CB d op: the operation on (ix+d), with an undocumented register copy."""
    d = "(%s+%s)" % (ix, N)
    t = []
    for op in range(256):
        x, y, z = op >> 6, (op >> 3) & 7, op & 7
        if x == 0:
            text = "%s %s" % (ROT[y], d)
        elif x == 1:
            text = "bit %d,%s" % (y, d)
        else:
            text = "%s %d,%s" % (["res", "set"][x - 2], y, d)
        if z != 6:
            text = text + "  " + UNDOC if x == 1 else "ld %s,%s" % (R[z], text)
        t.append((text, 0x100))
    return t


def c_string(s):
    if s is None:
        return "nullptr"
    if s == UNDEFINED:
        return "undefined"
    if s == TRAP:
        return "trap"
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t") + '"'


def emit(out, table, label):
    for op, (text, code) in enumerate(table):
        out.append("    /* %s%02X */ {%s, 0x%02X}," % (label, op, c_string(text), code))


def main():
    out = [
        "// SPDX-License-Identifier: GPL-3.0-or-later",
        "// Generated by z80dis_tables.py; edit the script, not this file.",
        "// The disassembler's mnemonic tables: `major` by the first opcode byte, `minor` by",
        "// group (0 CB, 1 DD, 2 ED, 3 FD, 4 DD CB, 5 FD CB) and the byte after the prefix.",
        '#include "monitor/z80dis.h"',
        "",
        "namespace {",
        'const char undefined[] = "undefined";',
        'const char trap[] = "emulator trap";',
        "} // namespace",
        "",
        "const Z80DisEntry major[256] = {",
    ]
    emit(out, base(), "")
    out += ["};", "", "const Z80DisEntry minor[6 * 256] = {"]
    for label, table in (("CB ", group_cb()), ("DD ", group_index("ix", 4)),
                         ("ED ", group_ed()), ("FD ", group_index("iy", 5)),
                         ("DD CB ", group_index_cb("ix")), ("FD CB ", group_index_cb("iy"))):
        emit(out, table, label)
    out += ["};", ""]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "z80dis_tables.cpp")
    with open(path, "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
