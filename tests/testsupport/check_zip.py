#!/usr/bin/env python3
"""Checks a ZIP archive with Python's own reader, independently of the library that wrote it.

Usage: check_zip.py ARCHIVE [EXPECTED_ENTRY_COUNT]

Fails (exit 1, reason on stderr) when an entry's data does not match its CRC, when two names are
equal ignoring case, when a non-ASCII name lacks the UTF-8 flag (bit 11), when a date is zero, or
when the entry count differs from the one expected. On success prints one line per entry:
name, TAB, compression method, TAB, flag bits in hex.
"""
import sys
import zipfile


def main():
    archive = sys.argv[1]
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit(f"bad CRC or data in entry {bad!r}")
        infos = z.infolist()
        seen = {}
        for info in infos:
            key = info.filename.casefold()
            if key in seen:
                sys.exit(f"duplicate names ignoring case: {seen[key]!r} and {info.filename!r}")
            seen[key] = info.filename
            if not info.filename.isascii() and not info.flag_bits & 0x800:
                sys.exit(f"non-ASCII name without the UTF-8 flag: {info.filename!r}")
            if info.date_time[1] == 0 or info.date_time[2] == 0:
                sys.exit(f"zero date on {info.filename!r}")
        if len(sys.argv) > 2 and len(infos) != int(sys.argv[2]):
            sys.exit(f"{len(infos)} entries, expected {sys.argv[2]}")
        for info in infos:
            print(f"{info.filename}\t{info.compress_type}\t{info.flag_bits:x}")


if __name__ == "__main__":
    main()
