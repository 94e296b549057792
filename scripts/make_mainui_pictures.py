#!/usr/bin/env python3
"""Draws the pictures of the building-block screen's templates into
win32/res/img/mainui/. Drawn white (or in their one colour) so that the screen
tints them; a frame or title-band picture is the top of a box whose bottom is
the same picture mirrored. Run again after changing a picture; the output is
the same for the same Pillow version."""
from pathlib import Path

from PIL import Image, ImageDraw

OUT = Path(__file__).resolve().parent.parent / "win32" / "res" / "img" / "mainui"
SS = 4  # drawn at 4x and reduced, for smooth edges
BORDER = (147, 148, 174, 255)
SELECTED = (121, 124, 210, 255)
INK = (41, 43, 97, 255)


def canvas(width, height):
    return Image.new("RGBA", (width * SS, height * SS), (0, 0, 0, 0))


def save(image, width, height, name):
    image.resize((width, height), Image.LANCZOS).save(OUT / name, optimize=False)


def box_top(name, width, height, radius, fill, outline, line):
    """The top of a rounded box, open at the bottom."""
    image = canvas(width, height)
    draw = ImageDraw.Draw(image)
    r, w = radius * SS, line * SS
    draw.rounded_rectangle((0, 0, width * SS - 1, (height + radius) * SS), r, fill=outline)
    if line > 0:
        draw.rounded_rectangle((w, w, width * SS - 1 - w, (height + radius) * SS), max(r - w, 0), fill=fill)
    save(image, width, height, name)


def disc(name, size, fill, ring=None, ring_width=0):
    image = canvas(size, size)
    draw = ImageDraw.Draw(image)
    draw.ellipse((0, 0, size * SS - 1, size * SS - 1), fill=ring or fill)
    if ring:
        w = ring_width * SS
        draw.ellipse((w, w, size * SS - 1 - w, size * SS - 1 - w), fill=fill)
    save(image, size, size, name)


def cross(name, size):
    image = canvas(size, size)
    draw = ImageDraw.Draw(image)
    m, s, w = 5 * SS, size * SS, 2 * SS
    draw.line((m, m, s - m, s - m), fill=INK, width=w)
    draw.line((m, s - m, s - m, m), fill=INK, width=w)
    save(image, size, size, name)


def triangle(name, size, down):
    image = canvas(size, size)
    draw = ImageDraw.Draw(image)
    s, m = size * SS, size * SS // 4
    points = [(m, m + SS), (s - m, m + SS), (s // 2, s - m)] if down else [(m, m), (s - m, s // 2), (m, s - m)]
    draw.polygon(points, fill=INK)
    save(image, size, size, name)


def block_icon(name, size):
    image = canvas(size, size)
    draw = ImageDraw.Draw(image)
    s, g = size * SS, 2 * SS
    half = s // 2
    for x, y in ((0, 0), (half, 0), (0, half), (half, half)):
        draw.rounded_rectangle((x + g // 2, y + g // 2, x + half - g // 2, y + half - g // 2), 2 * SS, fill=SELECTED)
    save(image, size, size, name)


def tree_icon(name, size):
    image = canvas(size, size)
    draw = ImageDraw.Draw(image)
    s, w = size * SS, 2 * SS
    draw.line((s // 4, s // 5, s // 4, s * 4 // 5), fill=INK, width=w)
    draw.line((s // 4, s // 2, s * 3 // 4, s // 2), fill=INK, width=w)
    draw.line((s // 4, s * 4 // 5, s * 3 // 4, s * 4 // 5), fill=INK, width=w)
    for y in (s // 5, s // 2, s * 4 // 5):
        r = 3 * SS
        x = s // 4 if y == s // 5 else s * 3 // 4
        draw.ellipse((x - r, y - r, x + r, y + r), fill=INK)
    save(image, size, size, name)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    white = (255, 255, 255, 255)
    box_top("card-frame.png", 300, 40, 14, white, BORDER, 1)
    box_top("card-frame-selected.png", 306, 43, 16, white, SELECTED, 3)
    box_top("node-title.png", 280, 40, 10, white, white, 0)
    disc("dot.png", 12, white, INK, 3)
    disc("link-end.png", 16, white, SELECTED, 4)
    cross("delete.png", 20)
    triangle("drop-down.png", 24, True)
    triangle("group-open.png", 16, True)
    block_icon("block.png", 20)
    tree_icon("strategy.png", 20)


if __name__ == "__main__":
    main()
