#!/usr/bin/env python3
"""Writes golden_session.txt: bytes of a remote session's login and of the
server's log records, built independently of the engine's code with the
openssl command (Blowfish CBC, zero IV, no padding; OpenSSL 3 keeps Blowfish
in its legacy provider) and Python's struct.

Run it from anywhere; it writes next to itself. Lines:

  credentials USER PASSWORD PLAIN CIPHER
      (all in hex) the login block of USER and PASSWORD before and after encryption with
      the key MD5("quirkmonday"); the script checks that openssl deciphers
      CIPHER back to PLAIN.
  logrecord FIELDS... RECORD
      one 416-byte log record in hex after its fields, in the record's
      order, texts in hex (so that they may hold spaces or be empty)."""

import hashlib
import os
import struct
import subprocess

KEY = hashlib.md5(b"quirkmonday").digest()


def blowfish(data, decrypt=False):
    args = ["openssl", "enc", "-provider", "legacy", "-provider", "default", "-bf-cbc", "-nopad",
            "-K", KEY.hex(), "-iv", "00" * 8]
    if decrypt:
        args.append("-d")
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def credentials(user, password):
    plain = bytes([len(user)]) + user + bytes([len(password)]) + password
    plain += b"\0" * (-len(plain) % 8)
    cipher = blowfish(plain)
    assert blowfish(cipher, decrypt=True) == plain
    return " ".join(["credentials", user.hex(), password.hex(), plain.hex(), cipher.hex()])


def counted(text, room):
    return bytes([len(text)]) + text + b"\0" * (room - len(text))


def log_record(date_time, category, event, text, server, client, address, encrypted, user, request,
               request_name, thread, session):
    record = struct.pack("<dBB", date_time, category, event) + counted(text, 255)
    record += struct.pack("<qq", server, client) + counted(address, 60)
    record += struct.pack("<B", encrypted) + counted(user, 30)
    record += struct.pack("<H", request) + counted(request_name, 30)
    record += struct.pack("<Ii", thread, session)
    assert len(record) == 416
    fields = [repr(date_time), str(category), str(event), text.hex() or "-", str(server), str(client),
              address.hex() or "-", str(encrypted), user.hex() or "-", str(request), request_name.hex() or "-",
              str(thread), str(session)]
    return " ".join(["logrecord"] + fields + [record.hex()])


def main():
    rows = [
        credentials(b"ab", b"c"),
        credentials(b"supervisor", b"s3cret password"),
        log_record(45321.5, 2, 12, b"Invalid login", 42900, 42300, b"192.168.10.20", 1, b"ana",
                   20, b"REQUEST_LOGIN", 4242, 77),
        log_record(45000.0, 0, 1, b"Server started \xe7\xe3o", 42900, 0, b"", 0, b"", 0, b"", 0, 0),
        log_record(1.25, 1, 17, b"x" * 255, -1, 49999, b"a" * 60, 1, b"u" * 30, 65535, b"R" * 30,
                   4294967295, -2),
    ]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden_session.txt")
    with open(path, "w") as out:
        out.write("# Written by make_golden_session.py; see its header for the lines.\n")
        for line in rows:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
