#!/usr/bin/env python3
"""Writes the string tables of the message catalogue as a resource script.

windres mangles non-ASCII text in wide literals of a UTF-8 script, so every
character is written as a \\xHHHH escape; each entry ends with an explicit NUL,
which the stored length then counts.

Usage: make_string_tables.py messages.json output.rc
"""
import json
import sys

LANGUAGES = {
    "1033": "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US",
    "1041": "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT",
}


def escape(text):
    return "".join("\\x%04x" % ord(c) for c in text)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        catalogue = json.load(f)
    out = ["/* Generated from messages.json by make_string_tables.py; do not edit. */",
           "#include <windows.h>", ""]
    for lang, header in LANGUAGES.items():
        out.append(header)
        out.append("STRINGTABLE")
        out.append("BEGIN")
        for number in sorted(catalogue[lang], key=int):
            text = catalogue[lang][number]
            if any(ord(c) > 0xFFFF for c in text):
                raise SystemExit("message %s holds a character outside the BMP" % number)
            out.append('  %s, L"%s\\0"' % (number, escape(text)))
        out.append("END")
        out.append("")
    with open(target, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
