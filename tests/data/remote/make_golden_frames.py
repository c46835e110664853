#!/usr/bin/env python3
"""Writes golden_frames.txt: remote protocol frames built independently of the
engine's code, with Python's zlib and the openssl command (Blowfish CBC, zero
IV, no padding; OpenSSL 3 keeps Blowfish in its legacy provider).

Run it from anywhere; it writes next to itself. One line per frame:

  name kind compression version encrypted initializing code params frame

kind is "request" or "reply"; compression is the sender's configured level;
version the peer's engine version in ten-thousandths (42900 is 4.29);
encrypted and initializing are 0 or 1 (an initializing frame travels in clear
even when the session is encrypted); params are the parameters in hex,
comma-separated, "-" for none; frame is the whole frame in hex."""

import hashlib
import os
import struct
import subprocess
import zlib

SIGNATURE = hashlib.md5(b"WLMCOU_XWT").digest()
KEY = hashlib.md5(b"quirkmonday").digest()


def text_bytes(size):
    """Readable, compressible filler of exactly size bytes."""
    out = b""
    i = 0
    while len(out) < size:
        out += b"item %04d of the remote frame; " % i
        i += 1
    return out[:size]


def choose_level(area_size, configured, peer_version):
    if peer_version < 41100 or configured == 0:
        return configured
    if area_size <= 16:
        return 0
    if area_size <= 1024:
        return 1
    return configured


def blowfish_cbc(data):
    result = subprocess.run(
        ["openssl", "enc", "-provider", "legacy", "-provider", "default", "-bf-cbc", "-nopad",
         "-K", KEY.hex(), "-iv", "00" * 8],
        input=data, stdout=subprocess.PIPE, check=True)
    return result.stdout


def frame(code, params, configured, peer_version, encrypted):
    area = b"".join(struct.pack("<I", len(p)) + p for p in params)
    level = choose_level(len(area), configured, peer_version)
    if level > 0:
        area = zlib.compress(area, level)
    byte = level if level == configured else level + 10 * configured
    total = (27 + len(area) + 7) // 8 * 8
    body = SIGNATURE + struct.pack("<IBHI", total, byte, code, len(area)) + area
    body += b"\0" * (total - len(body))
    if encrypted:
        blocks = (total - 20) // 8 * 8
        body = body[:20] + blowfish_cbc(body[20:20 + blocks]) + body[20 + blocks:]
    return body


def row(name, kind, configured, version, encrypted, initializing, code, params):
    travels_encrypted = encrypted and not initializing
    data = frame(code, params, configured, version, travels_encrypted)
    hex_params = ",".join(p.hex() for p in params) if params else "-"
    return " ".join([name, kind, str(configured), str(version), str(int(encrypted)), str(int(initializing)),
                     str(code), hex_params, data.hex()])


def main():
    password = b"s3cret table password"
    connect = [struct.pack("<q", 42900), b"\1", b"WORKSTATION4711", struct.pack("<I", 4242)]
    rows = [
        row("no_params", "request", 0, 0, 0, 0, 1, []),
        row("area10_v411", "request", 6, 41100, 0, 0, 50, [text_bytes(6)]),
        row("area500_v411", "request", 6, 41100, 0, 0, 50, [text_bytes(496)]),
        row("area2000_v411", "request", 6, 41100, 0, 0, 50, [text_bytes(1996)]),
        row("area10_v410", "request", 6, 41000, 0, 0, 50, [text_bytes(6)]),
        row("area500_v410", "request", 6, 41000, 0, 0, 50, [text_bytes(496)]),
        row("area2000_v410", "request", 6, 41000, 0, 0, 50, [text_bytes(1996)]),
        row("password_plain", "request", 0, 42900, 0, 0, 80, [password, struct.pack("<I", 7)]),
        row("password_encrypted", "request", 0, 42900, 1, 0, 80, [password, struct.pack("<I", 7)]),
        row("connect_clear", "request", 0, 0, 1, 1, 0, connect),
        row("reply_deflated_encrypted", "reply", 6, 42900, 1, 0, 0,
            [struct.pack("<I", 3), text_bytes(3000), b"", b"last"]),
    ]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden_frames.txt")
    with open(path, "w") as out:
        out.write("# Written by make_golden_frames.py; see its header for the columns.\n")
        for line in rows:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
