#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as an ICO file.

The artwork is a white printer with a printed sheet on a blue rounded square, described below in
coordinates from 0 to 1 (y downwards) so that every size is drawn from the same shapes. The ICO
holds 256 pixels as PNG and 128, 64, 48, 32, 24 and 16 pixels as 32-bit BGRA bitmaps with their
AND masks, which is what the notification area and the Explorer pick from.

    tools/icon/make_icon.py [output]    (default: launcher/resources/tray_icon.ico)

The output is committed; run this again after changing the artwork.
"""

import pathlib
import struct
import sys
import zlib

BLUE = (30, 111, 184)
WHITE = (255, 255, 255)
SIZES = (256, 128, 64, 48, 32, 24, 16)
SAMPLES = 4  # per pixel and axis, for smooth edges


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def rect(x0, y0, x1, y1):
    return rounded_rect(x0, y0, x1, y1, 0.0)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# Back to front: the last shape that holds a point gives its colour.
ARTWORK = [
    (rounded_rect(0.03, 0.03, 0.97, 0.97, 0.2), BLUE),
    (rect(0.30, 0.16, 0.70, 0.40), WHITE),  # the sheet waiting on top
    (rounded_rect(0.14, 0.36, 0.86, 0.70, 0.07), WHITE),  # the printer's body
    (circle(0.75, 0.46, 0.035), BLUE),  # its light
    (rect(0.24, 0.56, 0.76, 0.63), BLUE),  # the output slot
    (rect(0.30, 0.59, 0.70, 0.86), WHITE),  # the printed sheet
    (rect(0.36, 0.66, 0.64, 0.69), BLUE),
    (rect(0.36, 0.73, 0.58, 0.76), BLUE),
]


def colour_at(x, y):
    for inside, colour in reversed(ARTWORK):
        if inside(x, y):
            return colour
    return None


def render(size):
    """Rows of (r, g, b, a) pixels, top row first, alpha not premultiplied."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at((px * SAMPLES + sx + 0.5) * step, (py * SAMPLES + sy + 0.5) * step)
                    if colour:
                        r, g, b = r + colour[0], g + colour[1], b + colour[2]
                        covered += 1
            if covered:
                row.append((r // covered, g // covered, b // covered, covered * 255 // SAMPLES**2))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 9)) +
            png_chunk(b"IEND", b""))


def bitmap(rows):
    """BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask (1 = transparent) likewise."""
    size = len(rows)
    mask_stride = (size + 31) // 32 * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """images: (size, bytes) pairs, in the order of the directory."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    data = b""
    for size, image in images:
        side = 0 if size == 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + data


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "launcher" / "resources" / "tray_icon.ico"
    images = [(size, png(render(size)) if size == 256 else bitmap(render(size))) for size in SIZES]
    output.write_bytes(ico(images))


if __name__ == "__main__":
    main()
