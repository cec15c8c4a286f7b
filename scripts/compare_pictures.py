#!/usr/bin/env python3
"""Compares two folders of preview pictures (8-bit RGBA PNG files of one size), file by file.

    python3 scripts/compare_pictures.py EXPECTED_DIR ACTUAL_DIR [MOST_PIXELS]

A pixel differs when its transparency differs or a colour channel differs by more than 2 (the
light is rounded to whole steps, and another C library's sine and cosine may round a step the
other way). A difference is at an edge when the expected picture changes within one pixel of
it: its cover changes there, or a channel by more than 24 (a skin's texel or a face's border).
Each picture may differ in at most MOST_PIXELS pixels (default 8), all of them at edges.
Prints one line per picture; exit status 0 when every picture of EXPECTED_DIR is within
bounds in ACTUAL_DIR, 1 otherwise. Standard library only: the PNG data through zlib.
"""
import os
import struct
import sys
import zlib

CHANNEL_SLACK = 2
EDGE_STEP = 24


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: no PNG signature")
    at, compressed, width, height = 8, b"", 0, 0
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour, body[12]) != (8, 6, 0):
                raise ValueError(f"{path}: not 8-bit RGBA without interlacing")
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        at += 12 + length
    raw = zlib.decompress(compressed)
    stride = width * 4
    pixels = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        pixels[y * stride:(y + 1) * stride] = row
        previous = row
    return width, height, pixels


def differs(p, q, slack):
    if (p[3] == 0) != (q[3] == 0):
        return True
    return p[3] != 0 and max(abs(p[i] - q[i]) for i in range(4)) > slack


def compare(expected, actual):
    """The number of differing pixels and of those not at an edge; None for other sizes."""
    w, h, a = expected
    w2, h2, b = actual
    if (w, h) != (w2, h2):
        return None
    pixel = lambda image, x, y: image[(y * w + x) * 4:(y * w + x) * 4 + 4]
    different = inside = 0
    for y in range(h):
        for x in range(w):
            p = pixel(a, x, y)
            if not differs(p, pixel(b, x, y), CHANNEL_SLACK):
                continue
            different += 1
            edge = any(differs(p, pixel(a, x + dx, y + dy), EDGE_STEP)
                       for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                       if 0 <= x + dx < w and 0 <= y + dy < h)
            inside += 0 if edge else 1
    return different, inside


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    expected_dir, actual_dir = sys.argv[1], sys.argv[2]
    most = int(sys.argv[3]) if len(sys.argv) == 4 else 8
    names = sorted(n for n in os.listdir(expected_dir) if n.endswith(".png"))
    failures = 0 if names else 1
    for name in names:
        path = os.path.join(actual_dir, name)
        if not os.path.exists(path):
            print(f"{name}: missing")
            failures += 1
            continue
        result = compare(read_png(os.path.join(expected_dir, name)), read_png(path))
        if result is None:
            print(f"{name}: another size")
            failures += 1
            continue
        different, inside = result
        good = different <= most and inside == 0
        print(f"{name}: {different} pixels differ, {inside} of them inside faces"
              f"{'' if good else ' (too many)'}")
        failures += 0 if good else 1
    print(f"compare_pictures: {len(names) - failures} of {len(names)} pictures within bounds")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
