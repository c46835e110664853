#!/usr/bin/env python3
"""Writes the reference table streams with struct alone, independently of
the engine: the layout is the one the table stream's comment in
engine/cursors/data_cursor.h states. Run it in this folder to write them
again; the files are checked in."""
import hashlib
import struct

SIGNATURE = hashlib.md5(b"WLMCOU_XWT").digest()
INTEGER, STRING = 6, 1
# Code integer (4 bytes), Name string of 20 characters (21 bytes).
FIELDS = [(INTEGER, 4, 0, b"Code"), (STRING, 21, 0, b"Name")]
# (record number, record ID, code, name or None)
RECORDS = [(3, 7, 1, b"um"), (5, 9, 2, None), (8, 12, 300, b"tr\xeas")]


def header(version):
    out = SIGNATURE + struct.pack("<qH", version, len(FIELDS))
    for data_type, size, decimals, name in FIELDS:
        size_form = "<B" if version < 40200 else "<H"
        out += struct.pack("<B", data_type) + struct.pack(size_form, size)
        out += struct.pack("<BB", decimals, len(name)) + name
    return out


def values(code, name):
    out = struct.pack("<Bi", 1, code)
    if name is None:
        out += struct.pack("<B", 0)
    else:
        out += struct.pack("<B", 1) + name.ljust(21, b"\0")
    return out


def record_hash(number):
    return hashlib.md5(b"record %d" % number).digest()


def stream(version, mode):
    out = header(version)
    for number, record_id, code, name in RECORDS:
        if mode != 0:
            out += struct.pack("<ii", number, record_id)
            if version >= 41800:
                out += record_hash(number)
            out += struct.pack("<B", 0)
        out += values(code, name)
    return out


for name, version, mode in [("v401_mode0.bin", 40100, 0), ("v401_mode1.bin", 40100, 1),
                            ("v417_mode1.bin", 41700, 1), ("v429_mode0.bin", 42900, 0),
                            ("v429_mode1.bin", 42900, 1)]:
    with open(name, "wb") as f:
        f.write(stream(version, mode))
