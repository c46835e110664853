#!/usr/bin/env python3
"""Writes engine/storage/text/collation_tables.cpp, the Windows-1252 collation and
case tables of the engine's linguistic locales.

The order below is ours and is the only source of the tables; the generated
file is checked in. `--check` compares the primary classes and the relative
order of every pair of characters with an independent collator (PyICU, root
collation, punctuation not ignorable) and lists the differences; the ones we
chose on purpose are listed in DELIBERATE and are not reported.

    scripts/collation_tables.py | clang-format --assume-filename=engine/storage/text/collation_tables.cpp \
        > engine/storage/text/collation_tables.cpp
    scripts/collation_tables.py --check
"""

import sys


def byte_char(b):
    """The character of one Windows-1252 byte; undefined bytes stand for the
    C1 control of the same value."""
    try:
        return bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        return chr(b)


CHAR_BYTE = {byte_char(b): b for b in range(256)}

# Primary groups in ascending order. A group is one string of variants
# separated by blanks (or a tuple of variants, where a blank is a member);
# each variant is a lower/upper pair or a single character, and the variants
# of a group take accent weights 0, 1, 2 ...
CONTROLS = [chr(c) for c in list(range(0x01, 0x09)) + list(range(0x0E, 0x20)) + [0x7F]] + [
    chr(c) for c in (0x81, 0x8D, 0x8F, 0x90, 0x9D)]
WHITESPACE = ["\t", "\n", "\x0b", "\x0c", "\r", ("\x20", "\xa0")]
PUNCTUATION = [
    "_", "-", "\xad", "–", "—", ",", ";", ":", "!", "¡", "?", "¿", ".", "…", "·",
    "'", "‘", "’", "‚", "‹", "›", '"', "“", "”", "„", "«", "»",
    "(", ")", "[", "]", "{", "}", "§", "¶", "@", "*", "/", "\\", "&", "#", "%", "‰",
    "†", "‡", "•", "`", "´", "˜", "^", "¯", "¨", "¸", "ˆ", "°", "©", "®", "™",
    "+", "±", "÷", "×", "<", "=", ">", "¬", "|", "¦", "~",
    "¤", "¢", "$", "£", "¥", "€",
]
DIGITS = ["0", "1 ¹", "½", "¼", "2 ²", "3 ³", "¾", "4", "5", "6", "7", "8", "9"]
LETTERS = [
    "aA ª áÁ àÀ âÂ åÅ äÄ ãÃ", "bB", "cC çÇ", "dD ðÐ", "eE éÉ èÈ êÊ ëË", "fF", "ƒ",
    "gG", "hH", "iI íÍ ìÌ îÎ ïÏ", "jJ", "kK", "lL", "mM", "nN ñÑ",
    "oO º óÓ òÒ ôÔ öÖ õÕ øØ", "pP", "qQ", "rR", "sS šŠ", "tT", "uU úÚ ùÙ ûÛ üÜ",
    "vV", "wW", "xX", "yY ýÝ ÿŸ", "zZ žŽ", "þÞ", "µ",
]
GROUPS = [c for c in CONTROLS] + WHITESPACE + PUNCTUATION + DIGITS + LETTERS

# Characters that collate as two letters, in every linguistic locale.
EXPANSIONS = {"æ": "ae", "Æ": "AE", "œ": "oe", "Œ": "OE", "ß": "ss"}
# Added by the German phone-book order.
PHONE_BOOK_EXPANSIONS = {"ä": "ae", "Ä": "AE", "ö": "oe", "Ö": "OE", "ü": "ue", "Ü": "UE"}
# Accent weight of an expanded character: above every variant of its first letter.
EXPANSION_ACCENT = 16

# Where we differ from the cross-check collator on purpose.
DELIBERATE = {
    # It ignores control characters and the soft hyphen; we give each its own
    # weight so that no two different keys are duplicates of each other.
    **{c: "own weight" for c in CONTROLS + ["\xad"]},
    # It sorts ™ as the letters TM; we keep it among the symbols.
    "™": "symbol",
    # It sorts the fractions as 1⁄2 ... with a fraction slash; we keep each
    # as one character among the digits.
    "½": "fraction", "¼": "fraction", "¾": "fraction",
}


def case_maps():
    upper, lower = list(range(256)), list(range(256))
    for b in range(256):
        c = byte_char(b)
        u, l = c.upper(), c.lower()
        if len(u) == 1 and u in CHAR_BYTE and u != c:
            upper[b] = CHAR_BYTE[u]
        if len(l) == 1 and l in CHAR_BYTE and l != c:
            lower[b] = CHAR_BYTE[l]
    return upper, lower


def weights(expansions):
    """Per byte: [primary, expansion primary, accent, case]."""
    upper, _ = case_maps()
    table = [None] * 256
    table[0] = [0, 0, 0, 0]
    primary_of = {}
    for rank, group in enumerate(GROUPS, start=1):
        if isinstance(group, tuple):
            variants = group
        else:
            variants = group.split(" ") if len(group) > 1 else [group]
        for accent, variant in enumerate(variants):
            for c in variant:
                b = CHAR_BYTE[c]
                if table[b] is not None:
                    raise SystemExit(f"byte {b:02X} listed twice")
                is_upper = upper[b] == b and c.lower() != c
                table[b] = [rank, 0, accent, 1 if is_upper else 0]
                primary_of[c] = rank
    for c, pair in expansions.items():
        b = CHAR_BYTE[c]
        table[b] = [primary_of[pair[0]], primary_of[pair[1]], EXPANSION_ACCENT,
                    1 if pair[0].isupper() else 0]
    missing = [f"{b:02X}" for b in range(256) if table[b] is None]
    if missing:
        raise SystemExit("bytes without weights: " + " ".join(missing))
    return table


def emit():
    upper, lower = case_maps()
    general = weights(EXPANSIONS)
    phone = weights({**EXPANSIONS, **PHONE_BOOK_EXPANSIONS})
    out = []
    w = out.append
    w("// Written by scripts/collation_tables.py; edit the script, not this file.")
    w("// Columns: primary, expansion primary, accent, case.")
    w('#include "engine/storage/text/collation_tables.h"')
    w("")
    w("namespace engine {")

    def table(name, rows):
        w("")
        w(f"const TCollationWeights {name}[256] = {{")
        for b, (p, e, a, c) in enumerate(rows):
            w(f"    {{{p}, {e}, {a}, {c}}},  // 0x{b:02X} U+{ord(byte_char(b)):04X}")
        w("};")

    def bytes_table(name, rows):
        w("")
        w(f"const uint8_t {name}[256] = {{")
        for start in range(0, 256, 16):
            w("    " + " ".join(f"0x{v:02X}," for v in rows[start:start + 16]))
        w("};")

    table("GeneralCollation", general)
    table("PhoneBookCollation", phone)
    bytes_table("Cp1252UpperCase", upper)
    bytes_table("Cp1252LowerCase", lower)
    w("")
    w("}  // namespace engine")
    print("\n".join(out))


def check():
    import icu  # PyICU, used only here

    coll = icu.Collator.createInstance(icu.Locale.getRoot())
    coll.setStrength(icu.Collator.PRIMARY)
    coll.setAttribute(icu.UCollAttribute.ALTERNATE_HANDLING,
                      icu.UCollAttributeValue.NON_IGNORABLE)
    table = weights(EXPANSIONS)

    def ours(c):
        p, e, _, _ = table[CHAR_BYTE[c]]
        return (p, e) if e else (p,)

    chars = [byte_char(b) for b in range(1, 256) if byte_char(b) not in DELIBERATE]
    differences = 0
    for i, x in enumerate(chars):
        for y in chars[i + 1:]:
            a = (ours(x) > ours(y)) - (ours(x) < ours(y))
            b = coll.compare(x, y)
            if a != b:
                differences += 1
                print(f"{x!r} {y!r}: ours {a}, cross-check {b}")
    # Expanded characters against the letters they stand for.
    for c, pair in EXPANSIONS.items():
        if coll.compare(c, pair) != 0 or ours(c) != tuple(ours(x)[0] for x in pair):
            differences += 1
            print(f"{c!r} does not expand to {pair!r}")
    print(f"{len(chars)} characters compared pairwise, {differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    emit()
