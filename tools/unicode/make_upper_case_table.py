#!/usr/bin/env python3
"""Writes launcher/zip/upper_case_table.cpp: the simple upper-case mapping of the characters of
Unicode's Basic Multilingual Plane, by which Windows compares file names without regard to
letter case (each UTF-16 unit mapped on its own; characters beyond the plane stay as they are).
Taken from Python's Unicode database; run it with a newer Python to follow a newer Unicode, and
commit the file. Usage: make_upper_case_table.py <output .cpp>"""

import sys
import unicodedata


def pairs():
    for code in range(0x10000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        upper = chr(code).upper()
        # Only a mapping to one character is a simple one: "ß" becomes "SS" only in full.
        if len(upper) == 1 and ord(upper) != code and ord(upper) < 0x10000:
            yield code, ord(upper)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    table = list(pairs())
    lines = [
        "// Written by tools/unicode/make_upper_case_table.py from Unicode "
        + unicodedata.unidata_version + "; do not edit.",
        '#include "zip/upper_case_table.h"',
        "",
        "namespace {",
        "",
        "// clang-format off",
        "constexpr UpperCasePair kPairs[] = {",
    ]
    row = []
    for code, upper in table:
        row.append("{0x%04X, 0x%04X}," % (code, upper))
        if len(row) == 6:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines += ["};", "// clang-format on", "", "}  // namespace", "",
              "std::span<const UpperCasePair> upperCaseTable() { return kPairs; }"]
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
