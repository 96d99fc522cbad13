#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's 32 x 32 16-colour window icon (the same picture as quellmark.svg) as an
indexed PNG, and the same picture as a Windows icon file (32 x 32 and 16 x 16, 32-bit images with
their masks) for the programs' resources. Run it when the picture changes:
make-icon.py main/window/resources/quellmark.png packaging/windows/quellmark-server.ico"""
import math
import struct
import sys
import zlib

# The 16 colours of the classic Windows palette; the icon uses a few of them.
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, NAVY, GREEN, YELLOW, TRANSPARENT = 0, 4, 10, 11, 7


def pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    if not (1 <= cx <= 31 and 1 <= cy <= 31):
        return TRANSPARENT
    if cx < 2 or cx > 30 or cy < 2 or cy > 30:
        return BLACK
    r = math.hypot(cx - 15, cy - 15)
    if r <= 3:
        return GREEN
    if 7 <= r <= 11:
        return YELLOW
    if 19 <= cx <= 28 and 19 <= cy <= 28 and abs((cx - 19) - (cy - 19)) <= 2.5:
        return YELLOW
    return NAVY


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


rows = b"".join(b"\0" + bytes(pixel(x, y) for x in range(32)) for y in range(32))
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 3, 0, 0, 0))
       + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
       + chunk(b"tRNS", bytes(255 if i != TRANSPARENT else 0 for i in range(16)))
       + chunk(b"IDAT", zlib.compress(rows, 9))
       + chunk(b"IEND", b""))
with open(sys.argv[1], "wb") as out:
    out.write(png)


def icon_image(size):
    """One image of the icon file: a bottom-up 32-bit BGRA bitmap, then its 1-bit AND mask."""
    step = 32 // size
    colours = bytearray()
    mask = bytearray()
    row_bytes = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        bits = 0
        row = bytearray()
        for x in range(size):
            index = pixel(x * step, y * step)
            r, g, b = PALETTE[index]
            transparent = index == TRANSPARENT
            colours += bytes((b, g, r, 0 if transparent else 255))
            bits = (bits << 1) | (1 if transparent else 0)
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        mask += row + bytes(row_bytes - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colours) + len(mask), 0, 0, 0, 0)
    return header + bytes(colours) + bytes(mask)


if len(sys.argv) > 2:
    images = [(size, icon_image(size)) for size in (32, 16)]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in images:
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[2], "wb") as out:
        out.write(directory + b"".join(image for _, image in images))
