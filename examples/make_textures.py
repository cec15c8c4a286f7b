#!/usr/bin/env python3
"""Writes the example level's textures as 32x32 8-bit palettised BMP files.

Run once; the images are committed beside the level. Standard library only.
"""

import struct
from pathlib import Path

SIZE = 32

# Palette index -> (red, green, blue); unused entries stay black.
COLOURS = {
    0: (0, 0, 0),
    1: (96, 96, 100),     # floor: dark tile
    2: (136, 136, 140),   # floor: light tile
    3: (72, 72, 76),      # floor: grout
    4: (120, 78, 38),     # crate: plank
    5: (150, 102, 54),    # crate: plank highlight
    6: (64, 40, 18),      # crate: frame and brace
    7: (210, 170, 30),    # ramp: yellow stripe
    8: (30, 30, 30),      # ramp: dark stripe
}


def floor(x, y):
    if x % 16 == 0 or y % 16 == 0:
        return 3
    return 1 if (x // 16 + y // 16) % 2 else 2


def crate(x, y):
    if x < 3 or y < 3 or x >= SIZE - 3 or y >= SIZE - 3:
        return 6
    if abs(x - y) <= 1:
        return 6
    return 5 if y % 8 == 3 else 4


def ramp(x, y):
    return 7 if (x + y) // 4 % 2 else 8


def write_bmp(path, pixel):
    palette = b"".join(
        struct.pack("<BBBB", *reversed(COLOURS.get(i, (0, 0, 0))), 0) for i in range(256)
    )
    # Rows bottom-up; a 32-byte row needs no padding.
    pixels = bytes(pixel(x, y) for y in reversed(range(SIZE)) for x in range(SIZE))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    path.write_bytes(header + info + palette + pixels)


def main():
    here = Path(__file__).resolve().parent
    for name, pixel in (("floor", floor), ("crate", crate), ("ramp", ramp)):
        write_bmp(here / f"{name}.bmp", pixel)


if __name__ == "__main__":
    main()
