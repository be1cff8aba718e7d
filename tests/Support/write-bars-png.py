#!/usr/bin/env python3
# Writes a gray PNG page of three black bars, like lines of text, with an optional resolution (the
# pHYs chunk, dots per inch across and down), for checks on odd page sizes without an image library.
# Usage: write-bars-png.py FILE WIDTH HEIGHT [XDPI YDPI]
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    file, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    bars = [(width // 10, height // 6, width * 6 // 10), (width // 10, height // 3, width * 8 // 10),
            (width // 8, height * 2 // 3, width * 9 // 10)]
    thickness = height // 30 + 1
    rows = []
    for y in range(height):
        row = bytearray(b"\xff" * width)
        for left, top, right in bars:
            if top <= y < top + thickness:
                row[left:right] = b"\x00" * (right - left)
        rows.append(b"\x00" + bytes(row))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    if len(sys.argv) > 5:
        per_metre = [round(int(dpi) / 0.0254) for dpi in sys.argv[4:6]]
        png += chunk(b"pHYs", struct.pack(">IIB", per_metre[0], per_metre[1], 1))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
    with open(file, "wb") as out:
        out.write(png)


main()
