#!/usr/bin/env python3
"""Draws the small pictures of the calendar and stock screens into win32/res/img,
and the program's numbered icons that are drawn here into win32/res/icons.

Each picture is drawn eight times larger and reduced with a Lanczos filter, so
edges are smooth; the output depends only on this script and the pinned
Pillow, so running it again gives the same files. Run it with the project's
.venv after changing a picture:

    .venv/bin/python scripts/make_screen_pictures.py

The faces of the screens' buttons and input boxes are drawn from the names
that the layouts give them: every picture "img/ui/STYLE-WxH[-STATE].png" that
a layout in win32/res names is drawn at W x H in that style and state (hot
under the pointer, down when pressed or selected).
"""

import glob
import os
import re

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "win32", "res", "img")
ICONS_OUT = os.path.join(ROOT, "win32", "res", "icons")
SUPER = 8  # drawing scale before the reduction

INK = (41, 43, 97, 255)  # the screens' text colour
ACCENT = (90, 94, 202, 255)  # the buttons' colour
DELETE = (200, 60, 60, 255)
MUTED = (147, 148, 174, 255)  # borders
WHITE = (255, 255, 255, 255)
LAVENDER = (202, 198, 236, 255)  # frames, hot and selected faces
LAVENDER_LIGHT = (240, 239, 251, 255)
SELECTED = (121, 124, 210, 255)
NAVY = (41, 43, 97, 255)  # the main window's title bar and the screens' text
NAVY_HOT = (62, 65, 140, 255)
RES = os.path.join(ROOT, "win32", "res")

# Fill and outline (None: left out) per style and state; one look throughout:
# white faces framed in lavender, navy faces for the main action of a screen.
FACES = {
    "button": {"": (WHITE, LAVENDER), "hot": (LAVENDER_LIGHT, SELECTED), "down": (LAVENDER, SELECTED)},
    "primary": {"": (NAVY, None), "hot": (NAVY_HOT, None), "down": (ACCENT, None)},
    "onnavy": {"": (NAVY_HOT, None), "hot": (ACCENT, None), "down": (SELECTED, None)},
    "tab": {"": (WHITE, LAVENDER), "hot": (LAVENDER_LIGHT, SELECTED), "down": (NAVY, None)},
    "edit": {"": (WHITE, LAVENDER), "hot": (WHITE, SELECTED)},
    "ghost": {"": (None, None), "hot": (LAVENDER_LIGHT, None), "down": (LAVENDER, None)},
    "ghostnavy": {"": (None, None), "hot": (NAVY_HOT, None), "down": (ACCENT, None)},
}
FACE_NAME = re.compile(r"img/ui/([a-z]+)-(\d+)x(\d+)(?:-(hot|down))?\.png")


def face(style, state, width, height):
    """A rounded face of a button or an input box, at its control's size."""
    fill, outline = FACES[style][state]
    image, draw = canvas(width, height)
    radius = min(8, height / 2)
    if fill is not None or outline is not None:
        draw.rounded_rectangle(box(0.5, 0.5, width - 0.5, height - 0.5), radius=round(radius * SUPER), fill=fill,
                               outline=outline, width=round(1.5 * SUPER) if outline else 0)
    return reduce(image, width, height)


def layout_faces():
    """The faces the layouts name, by their file names below img."""
    faces = {}
    for layout in sorted(glob.glob(os.path.join(RES, "*.xml"))):
        with open(layout, encoding="utf-8") as source:
            for style, width, height, state in FACE_NAME.findall(source.read()):
                name = "ui/%s-%sx%s%s.png" % (style, width, height, "-" + state if state else "")
                faces[name] = (lambda s=style, t=state, w=int(width), h=int(height): face(s, t, w, h))
    return faces


def input_frame_top(width, height, radius=10):
    """The top of a chat input's frame: white inside a lavender line with
    round upper corners, open at the bottom. The chat screens draw it a second
    time mirrored under the input, and stretch its lowest row between the two
    as the input grows."""
    image, draw = canvas(width, height)
    draw.rounded_rectangle(box(0.5, 0.5, width - 0.5, height + 2 * radius), radius=radius * SUPER, fill=WHITE,
                           outline=LAVENDER, width=round(1.5 * SUPER))
    return reduce(image, width, height)


def canvas(width, height):
    image = Image.new("RGBA", (width * SUPER, height * SUPER), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image)


def box(x0, y0, x1, y1):
    """A rectangle in picture pixels, on the enlarged canvas."""
    return [round(x0 * SUPER), round(y0 * SUPER), round(x1 * SUPER) - 1, round(y1 * SUPER) - 1]


def line(draw, points, width, colour):
    scaled = [(round(x * SUPER), round(y * SUPER)) for x, y in points]
    draw.line(scaled, fill=colour, width=round(width * SUPER), joint="curve")
    radius = width * SUPER / 2
    for x, y in scaled:  # round caps
        draw.ellipse([x - radius, y - radius, x + radius, y + radius], fill=colour)


def reduce(image, width, height):
    return image.resize((width, height), Image.Resampling.LANCZOS)


def day_mark():
    """Behind the selected day: a disc centred in the 78 x 50 day cell."""
    width, height, diameter = 78, 50, 44
    image, draw = canvas(width, height)
    left = (width - diameter) / 2
    top = (height - diameter) / 2
    draw.ellipse(box(left, top, left + diameter, top + diameter), fill=ACCENT)
    return reduce(image, width, height)


def dot():
    image, draw = canvas(8, 8)
    draw.ellipse(box(0, 0, 8, 8), fill=ACCENT)
    return reduce(image, 8, 8)


def chevron(pointing_left):
    """The month arrows: a chevron in a 40 x 40 square."""
    size = 40
    image, draw = canvas(size, size)
    tip, back = (15, 24) if pointing_left else (25, 16)
    line(draw, [(back, 12), (tip, 20), (back, 28)], 3, INK)
    return reduce(image, size, size)


def delete_icon():
    """A row's delete icon: a white cross on a red disc, 24 x 24."""
    size = 24
    image, draw = canvas(size, size)
    draw.ellipse(box(1, 1, 23, 23), fill=DELETE)
    line(draw, [(8, 8), (16, 16)], 2.2, WHITE)
    line(draw, [(16, 8), (8, 16)], 2.2, WHITE)
    return reduce(image, size, size)


def search_icon():
    """A magnifying glass beside the stock search box, 24 x 24."""
    size = 24
    image, draw = canvas(size, size)
    draw.ellipse(box(3, 3, 17, 17), outline=MUTED, width=round(2.4 * SUPER))
    line(draw, [(15, 15), (21, 21)], 2.6, MUTED)
    return reduce(image, size, size)


def check_box():
    """The tick box's empty square: white, rounded, with a grey border, 24 x 24."""
    size = 24
    image, draw = canvas(size, size)
    draw.rounded_rectangle(box(1, 1, 23, 23), radius=4 * SUPER, fill=WHITE, outline=MUTED, width=round(1.5 * SUPER))
    return reduce(image, size, size)


def check_mark():
    """Drawn over the box when ticked: the square filled and a white tick, 24 x 24."""
    size = 24
    image, draw = canvas(size, size)
    draw.rounded_rectangle(box(1, 1, 23, 23), radius=4 * SUPER, fill=ACCENT)
    line(draw, [(6.5, 12.5), (10.5, 16.5), (17.5, 8)], 2.4, WHITE)
    return reduce(image, size, size)


PICTURES = {
    "cal-mark.png": day_mark,
    "cal-dot.png": dot,
    "cal-prev.png": lambda: chevron(True),
    "cal-next.png": lambda: chevron(False),
    "ico-delete.png": delete_icon,
    "ico-search.png": search_icon,
    "check-box.png": check_box,
    "check-mark.png": check_mark,
    "chat-frame.png": lambda: input_frame_top(380, 10, radius=8),
    "chat-frame-wide.png": lambda: input_frame_top(780, 24),
}

# The toolbar icons are pixel pictures on a grid of 5 x 5 cells, each cell 6
# pixels square, in a 40 x 40 icon (the grid from 5,6 to 35,36), without
# smoothing; the normal icon is drawn in the text colour, the disabled one in
# the border grey.
CELL = 6
GRID_LEFT, GRID_TOP = 5, 6

PLUS_CELLS = [
    "..#..",
    "..#..",
    "#####",
    "..#..",
    "..#..",
]
HEART_CELLS = [
    ".#.#.",
    "#####",
    "#####",
    ".###.",
    "..#..",
]


def cell_icon(rows, colour):
    image = Image.new("RGBA", (40, 40), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for row, cells in enumerate(rows):
        for column, cell in enumerate(cells):
            if cell == "#":
                x, y = GRID_LEFT + column * CELL, GRID_TOP + row * CELL
                draw.rectangle([x, y, x + CELL - 1, y + CELL - 1], fill=colour)
    return image


def strategy_icon():
    """A strategy: a sheet with a folded corner and a rising line, 80 x 80 like
    the tree's folder icons (the list shows it at 32 x 32)."""
    size = 80
    image, draw = canvas(size, size)
    left, top, right, bottom, fold = 17, 9, 63, 71, 14
    draw.polygon(
        [(x * SUPER, y * SUPER) for x, y in
         [(left, top), (right - fold, top), (right, top + fold), (right, bottom), (left, bottom)]],
        fill=INK,
    )
    draw.polygon([(x * SUPER, y * SUPER) for x, y in
                  [(right - fold, top), (right - fold, top + fold), (right, top + fold)]], fill=ACCENT)
    line(draw, [(25, 58), (34, 46), (42, 52), (55, 35)], 4.5, WHITE)
    return reduce(image, size, size)


def backtest_frame(phase):
    """One frame of the backtest running dialog's two-frame animation (pictures
    191 and 192, 392 x 160, shown at the dialog's 196 x 80 units): a price line
    rising over its bars, and a row of dots whose lit ones alternate between
    the frames."""
    width, height = 392, 160
    image, draw = canvas(width, height)
    bars = [(96, 62), (124, 80), (152, 56), (180, 92), (208, 74), (236, 104), (264, 88), (292, 118)]
    for x, bar_height in bars:
        draw.rounded_rectangle(box(x - 8, 128 - bar_height * 0.55, x + 8, 128), radius=2 * SUPER, fill=MUTED)
    line(draw, [(x, 128 - bar_height * 0.55 - 12) for x, bar_height in bars], 4, INK)
    line(draw, [(80, 132), (312, 132)], 2, MUTED)
    for index in range(5):
        centre_x = 156 + index * 20
        lit = index % 2 == phase
        radius = 5 if lit else 4
        draw.ellipse(box(centre_x - radius, 146 - radius, centre_x + radius, 146 + radius),
                     fill=ACCENT if lit else MUTED)
    return reduce(image, width, height)


ICONS = {
    "191.png": lambda: backtest_frame(0),
    "192.png": lambda: backtest_frame(1),
    "112.png": strategy_icon,
    "121.png": lambda: cell_icon(PLUS_CELLS, INK),
    "122.png": lambda: cell_icon(PLUS_CELLS, MUTED),
    "133.png": lambda: cell_icon(HEART_CELLS, INK),
    "134.png": lambda: cell_icon(HEART_CELLS, MUTED),
}


def main():
    for folder, pictures in ((OUT, PICTURES), (OUT, layout_faces()), (ICONS_OUT, ICONS)):
        for name, draw in pictures.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            draw().save(path, format="PNG", optimize=True)
            print(path)


if __name__ == "__main__":
    main()
