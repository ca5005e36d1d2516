#!/usr/bin/env python3
"""Draws the Quillmark logo (logo.bmp: 204 x 66, 4 bits per pixel, 16-colour
palette, uncompressed) and the program icon (setup.ico: 32 x 32 and 16 x 16,
32 bits per pixel) from the shapes below, so that both files are the same on
every run and every machine.

    python3 draw_logo.py OUTPUT_DIRECTORY

The pictures are built from a few plain shapes (round-ended strokes and
polygons) sampled 4 x 4 times per pixel for smooth edges."""

import math
import os
import struct
import sys

SAMPLES = 4  # per pixel and axis

GOLD = (255, 200, 64)
WHITE = (255, 255, 255)
ICON_BLUE = (16, 40, 200)

# --- shapes: each answers whether a point (x, y) is inside --------------------


def stroke(points, radius):
    """A polyline of round-ended segments of the given half-width."""
    segments = list(zip(points, points[1:])) or [(points[0], points[0])]
    left, right = min(p[0] for p in points) - radius, max(p[0] for p in points) + radius
    top, bottom = min(p[1] for p in points) - radius, max(p[1] for p in points) + radius

    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        for (ax, ay), (bx, by) in segments:
            dx, dy = bx - ax, by - ay
            length2 = dx * dx + dy * dy
            t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
            px, py = ax + t * dx - x, ay + t * dy - y
            if px * px + py * py <= radius * radius:
                return True
        return False

    return inside


def polygon(points):
    """A filled polygon (even-odd rule)."""
    left, right = min(p[0] for p in points), max(p[0] for p in points)
    top, bottom = min(p[1] for p in points), max(p[1] for p in points)

    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


def arc(cx, cy, rx, ry, start, end, count=24):
    """Points on an elliptic arc, angles in degrees (0 = right, 90 = down)."""
    return [(cx + rx * math.cos(math.radians(start + (end - start) * k / count)),
             cy + ry * math.sin(math.radians(start + (end - start) * k / count)))
            for k in range(count + 1)]


def bezier(p0, p1, p2, count=24):
    """Points on a quadratic Bezier curve."""
    return [((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
             (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1])
            for t in (k / count for k in range(count + 1))]


def moved(shape, dx, dy, scale=1.0):
    return lambda x, y: shape((x - dx) / scale, (y - dy) / scale)


def union(shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


def minus(shape, holes):
    return lambda x, y: shape(x, y) and not any(hole(x, y) for hole in holes)


# --- the quill: a curved vane split by its shaft, in a 64 x 64 frame ----------


def quill():
    base, tip = (17.0, 49.0), (58.0, 4.0)
    upper = bezier(base, (12.0, 16.0), tip)
    lower = bezier(tip, (52.0, 38.0), base)
    vane = polygon(upper + lower[1:])
    shaft = stroke([(22.0, 44.0), (53.0, 10.0)], 0.9)
    # Two notches in each edge, where the barbs of the vane part.
    barbs = [polygon(notch) for notch in (
        [(16.0, 24.0), (26.0, 28.5), (16.0, 27.5)],
        [(21.0, 13.0), (32.0, 18.0), (21.0, 16.5)],
        [(50.0, 35.0), (38.5, 30.0), (50.0, 31.5)],
        [(56.0, 22.0), (45.0, 18.5), (56.0, 19.0)])]
    quill_end = stroke([(5.0, 61.0), (19.0, 46.5)], 1.5)
    nib = polygon([(2.0, 63.5), (4.0, 57.5), (8.0, 61.0)])
    return union([minus(vane, [shaft] + barbs), quill_end, nib])


# --- the word QUILLMARK in a round-ended monoline capital face ----------------

CAP = 19.0  # cap height in pixels, stroke centre lines from 0 to CAP
PEN = 1.5   # half the stroke width


def glyph(letter):
    """Centre lines of one capital and its advance width."""
    h = CAP
    if letter == "Q":
        w = 15.0
        ring = arc(w / 2, h / 2, w / 2, h / 2, 0, 360, 48)
        return [ring, [(w * 0.62, h * 0.70), (w + 1.0, h + 1.5)]], w
    if letter == "U":
        w = 11.0
        bottom = arc(w / 2, h - w / 2, w / 2, w / 2, 180, 0)  # left, through the bottom, to right
        return [[(0, 0)] + bottom + [(w, 0)]], w
    if letter == "I":
        return [[(0, 0), (0, h)]], 0.0
    if letter == "L":
        w = 8.5
        return [[(0, 0), (0, h), (w, h)]], w
    if letter == "M":
        w = 13.0
        return [[(0, h), (0, 0), (w / 2, h * 0.62), (w, 0), (w, h)]], w
    if letter == "A":
        w = 13.0
        return [[(0, h), (w / 2, 0), (w, h)], [(w * 0.2, h * 0.66), (w * 0.8, h * 0.66)]], w
    if letter == "R":
        w = 11.0
        bowl = h * 0.25
        return [[(0, h), (0, 0), (w - bowl, 0)] + arc(w - bowl, bowl, bowl, bowl, -90, 90)[1:]
                + [(0, 2 * bowl)], [(w * 0.45, 2 * bowl), (w, h)]], w
    if letter == "K":
        w = 11.0
        return [[(0, 0), (0, h)], [(w, 0), (0, h * 0.6)], [(w * 0.32, h * 0.42), (w, h)]], w
    raise ValueError(letter)


def word(text, gap):
    """The word's strokes with its top-left stroke centre at (0, 0), and its width."""
    shapes, x = [], 0.0
    for letter in text:
        lines, w = glyph(letter)
        shapes += [stroke([(px + x, py) for px, py in line], PEN) for line in lines]
        x += w + gap + 2 * PEN
    return union(shapes), x - gap - 2 * PEN


# --- sampling ------------------------------------------------------------------


def coverage(shape, x, y, scale=1.0):
    """Share of the pixel (x, y) inside the shape, 0 to SAMPLES * SAMPLES."""
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if shape((x + (sx + 0.5) / SAMPLES) / scale, (y + (sy + 0.5) / SAMPLES) / scale):
                hits += 1
    return hits


def logo_layers():
    """The gold and white parts of the 204 x 66 logo."""
    mark = moved(quill(), 4.0, 1.0)
    text, width = word("QUILLMARK", 1.8)
    left = 68.0 + (204.0 - 68.0 - 4.0 - width) / 2
    wordmark = moved(text, left, 18.0)
    rule = stroke([(left - PEN, 46.5), (left + width + PEN, 46.5)], 0.75)
    return union([mark, rule]), wordmark


# Palette of the logo: black, seven steps from black to gold, eight to white.
PALETTE = [(0, 0, 0)] + \
    [tuple(round(c * k / 7) for c in GOLD) for k in range(1, 8)] + \
    [tuple(round(c * k / 8) for c in WHITE) for k in range(1, 9)]


def logo_indices():
    gold, white = logo_layers()
    full = SAMPLES * SAMPLES
    rows = []
    for y in range(66):
        row = []
        for x in range(204):
            g, w = coverage(gold, x, y), coverage(white, x, y)
            if g >= w and g:
                row.append(max(1, round(7 * g / full)))
            elif w:
                row.append(7 + max(1, round(8 * w / full)))
            else:
                row.append(0)
        rows.append(row)
    return rows


def bmp_4bit(rows):
    height, width = len(rows), len(rows[0])
    stride = (width * 4 + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for i in range(0, width, 2):
            high = row[i]
            low = row[i + 1] if i + 1 < width else 0
            line.append(high << 4 | low)
        pixels += line + bytes(stride - len(line))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 16)
    return header + info + palette + pixels


# --- the icon: the quill in gold on a blue rounded square ----------------------


def icon_image(size):
    scale = size / 64.0
    tile = union([polygon([(6, 0), (58, 0), (64, 6), (64, 58), (58, 64), (6, 64), (0, 58), (0, 6)])])
    mark = moved(quill(), 3.0, -1.0, 0.88)
    full = SAMPLES * SAMPLES
    pixels = bytearray()
    for y in reversed(range(size)):  # bottom-up
        for x in range(size):
            t, m = coverage(tile, x, y, scale), coverage(mark, x, y, scale)
            inner = [round((ICON_BLUE[c] * (full - m) + GOLD[c] * m) / full) for c in range(3)]
            pixels += struct.pack("<BBBB", inner[2], inner[1], inner[0], round(255 * t / full))
    mask = bytes(((size + 31) // 32 * 4) * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return info + pixels + mask


def ico(sizes):
    images = [icon_image(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "logo.bmp"), "wb") as f:
        f.write(bmp_4bit(logo_indices()))
    with open(os.path.join(out, "setup.ico"), "wb") as f:
        f.write(ico([32, 16]))


if __name__ == "__main__":
    main()
