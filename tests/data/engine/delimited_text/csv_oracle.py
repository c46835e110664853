#!/usr/bin/env python3
"""An independent reader and writer of delimited text, with Python's csv
module, for the delimited-text import and export tests. Texts travel as
Latin-1 bytes in hex, one row a line, its fields separated by ",".

  csv_oracle.py read FILE DELIMITER          prints the rows csv.reader reads
  csv_oracle.py write FILE DELIMITER ENDING  writes the rows read from stdin
                                             (ENDING "crlf" or "lf")
DELIMITER is the delimiter's character code."""
import csv
import sys


def decode(line):
    return [bytes.fromhex(field).decode("latin-1") for field in line.split(",")]


def encode(row):
    return ",".join(field.encode("latin-1").hex() for field in row)


def main():
    action, path, delimiter = sys.argv[1], sys.argv[2], chr(int(sys.argv[3]))
    if action == "read":
        with open(path, newline="", encoding="latin-1") as f:
            for row in csv.reader(f, delimiter=delimiter):
                print(encode(row))
    elif action == "write":
        ending = "\r\n" if sys.argv[4] == "crlf" else "\n"
        with open(path, "w", newline="", encoding="latin-1") as f:
            writer = csv.writer(f, delimiter=delimiter, lineterminator=ending)
            for line in sys.stdin.read().splitlines():
                writer.writerow(decode(line))
    else:
        sys.exit("unknown action " + action)


main()
