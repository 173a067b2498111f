#!/usr/bin/env python3
"""Writes the seed archives of zip_directory_fuzzer into corpus/zip_directory_fuzzer/: tiny
archives of Python's zipfile (stored and deflated entries, a comment, data in front, no entry)
and one ZIP64 archive built byte by byte, its sizes and offsets in ZIP64 extra fields and ZIP64
end records in front of the end record, as archives beyond 4 GiB or 65,535 entries have them."""

import io
import os
import struct
import zipfile
import zlib

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "zip_directory_fuzzer")
PAGE = b"<html><title>T</title><body>" + b"word " * 40 + b"</body></html>"


def zipfile_archive(entries, comment=b"", prefix=b""):
    out = io.BytesIO()
    out.write(prefix)
    with zipfile.ZipFile(out, "a" if prefix else "w") as archive:
        archive.comment = comment
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2025, 1, 1, 13, 33, 30))
            info.compress_type = method
            archive.writestr(info, data)
    return out.getvalue()


def zip64_archive(entries):
    body, directory = b"", b""
    for name, data in entries:
        packed = zlib.compress(data)[2:-4]  # raw deflate
        crc = zlib.crc32(data)
        name = name.encode()
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0x6C2F, 0x5A21, crc,
                            len(packed), len(data), len(name), 0) + name + packed
        extra = struct.pack("<HHQQQ", 1, 24, len(data), len(packed), offset)
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0x6C2F, 0x5A21,
                                 crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0,
                                 0xFFFFFFFF) + name + extra
    record_at = len(body) + len(directory)
    end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries),
                      len(directory), len(body))
    end += struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
    end += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return body + directory + end


SEEDS = {
    "stored_and_deflated.zip": zipfile_archive(
        [("Page.htm", PAGE, zipfile.ZIP_DEFLATED), ("Page_files/a.gif", b"GIF89a", zipfile.ZIP_STORED)]),
    "comment.zip": zipfile_archive([("p.html", b"<p>x</p>", zipfile.ZIP_STORED)], comment=b"saved"),
    "data_in_front.zip": zipfile_archive([("Page.htm", PAGE, zipfile.ZIP_DEFLATED)], prefix=b"MZ" * 40),
    "no_entry.zip": zipfile_archive([]),
    "zip64.zip": zip64_archive([("Page.htm", PAGE), ("Page_files/", b"")]),
}

os.makedirs(FOLDER, exist_ok=True)
for file_name, data in SEEDS.items():
    with open(os.path.join(FOLDER, file_name), "wb") as seed:
        seed.write(data)
