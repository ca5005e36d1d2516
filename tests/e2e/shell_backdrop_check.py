#!/usr/bin/env python3
"""Checks a screenshot of the backdrop (a BMP saved by qkdrive's shot step) against
what the backdrop paints on a screen of that size: the gradient rows down the left
edge, the title in yellow over its black shadow 2 pixels right and 3 down, the logo
copied pixel for pixel, centred with its bottom 6 pixels above the screen's edge,
and the notice in yellow at the bottom right.

    shell_backdrop_check.py SCREENSHOT.bmp LOGO.bmp

Prints what it found and exits 1 on the first fault."""

import struct
import sys

YELLOW, BLACK = (255, 255, 0), (0, 0, 0)


def read_bmp(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of an uncompressed BMP."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if compression != 0:
        raise SystemExit(f"{path}: compressed BMP")
    colours = struct.unpack_from("<I", data, 46)[0] or (1 << bits if bits <= 8 else 0)
    palette = [struct.unpack_from("<BBB", data, 54 + 4 * i)[::-1] for i in range(colours)]
    stride = (width * bits + 31) // 32 * 4
    bottom_up = height > 0
    height = abs(height)

    def pixel(x, y):
        row = offset + stride * (height - 1 - y if bottom_up else y)
        if bits == 4:
            byte = data[row + x // 2]
            return palette[byte >> 4 if x % 2 == 0 else byte & 15]
        if bits == 8:
            return palette[data[row + x]]
        step = bits // 8
        b, g, r = data[row + x * step: row + x * step + 3]
        return (r, g, b)

    return width, height, pixel


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def gradient_row(y, height):
    """The colour of row y: blue to black in 255 steps of height // 255 rows."""
    band = height // 255
    step = y // band if band else y
    return (0, 0, max(0, 255 - step))


def check_gradient(pixel, height):
    for y in range(height):
        seen, wanted = pixel(5, y), gradient_row(y, height)
        if seen != wanted:
            fail(f"row {y} is {seen}, not {wanted}")
    print(f"gradient: {height} rows as painted, the last black row {height - 1}")


def pixels_of(pixel, colour, left, top, right, bottom):
    return {(x, y) for y in range(top, bottom) for x in range(left, right) if pixel(x, y) == colour}


def bounds(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def check_title(pixel, width):
    area = (0, 0, min(width, 640), 100)
    title = pixels_of(pixel, YELLOW, *area)
    shadow = pixels_of(pixel, BLACK, *area)
    if len(title) < 500 or len(shadow) < 100:
        fail(f"title area: {len(title)} yellow and {len(shadow)} black pixels")
    t, s = bounds(title), bounds(shadow)
    if not (20 <= t[0] <= 40 and 25 <= t[1] <= 45):
        fail(f"the title starts at {t[:2]}, not near (22, 25)")
    if (s[2] - t[2], s[3] - t[3]) != (2, 3):
        fail(f"the shadow ends at {s[2:]}, the title at {t[2:]}: not 2 right and 3 down")
    # Every shadow pixel lies where the title, moved 2 right and 3 down, has one.
    stray = [p for p in shadow if (p[0] - 2, p[1] - 3) not in title and p[0] > t[0]]
    if len(stray) > len(shadow) // 20:
        fail(f"{len(stray)} of {len(shadow)} black pixels are not the title's shadow")
    print(f"title: {len(title)} yellow pixels in {t}, shadow {len(shadow)} black pixels in {s}")


def check_logo(pixel, width, height, logo_path):
    logo_width, logo_height, logo = read_bmp(logo_path)
    left, top = width // 2 - 102, height - 72
    covered = 0
    for y in range(logo_height):
        for x in range(logo_width):
            if left + x >= width - 250 and top + y >= height - 20:
                covered += 1  # the notice is drawn after the logo, over it on small screens
                continue
            if pixel(left + x, top + y) != logo(x, y):
                fail(f"logo pixel {x}, {y} at {left + x}, {top + y} is {pixel(left + x, top + y)}, "
                     f"not {logo(x, y)}")
    print(f"logo: {logo_width} x {logo_height} pixels at {left}, {top}, bottom edge {height - top - logo_height} "
          f"pixels above the screen's; {covered} pixels under the notice not compared")


def check_notice(pixel, width, height):
    notice = pixels_of(pixel, YELLOW, width - 250, height - 20, width, height)
    if len(notice) < 50:
        fail(f"the notice has {len(notice)} yellow pixels")
    n = bounds(notice)
    if n[0] < width - 250 or n[1] < height - 20:
        fail(f"the notice lies at {n}")
    print(f"notice: {len(notice)} yellow pixels in {n}")


def main():
    width, height, pixel = read_bmp(sys.argv[1])
    print(f"screen {width} x {height}")
    check_gradient(pixel, height)
    check_title(pixel, width)
    check_logo(pixel, width, height, sys.argv[2])
    check_notice(pixel, width, height)


if __name__ == "__main__":
    main()
