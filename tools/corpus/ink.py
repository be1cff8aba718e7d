"""Whether a page's word boxes hold its ink: text layers that are shifted, scaled, invisible or
belong to another page leave their boxes as blank as the paper around them."""

import numpy as np

# Ink is darker than the paper (the page's median gray) by this much.
INK_CONTRAST = 64
# A word holds ink when this share of its box is ink; at least half the words of a page must (thin
# or light words of a real page may hold less at the check's resolution; an invisible layer holds none).
WORD_INK = 0.03
INKED_WORDS = 0.5
# The ink density inside the word boxes against the density outside them.
INSIDE_OVER_OUTSIDE = 3.0


class MalformedRaster(Exception):
    pass


def read_pgm(data):
    """A binary 8-bit PGM (pdftoppm -gray's output) as a 2-D uint8 array."""
    fields, position = [], 0
    while len(fields) < 4:
        while position < len(data) and data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        if end == position:
            raise MalformedRaster("truncated PGM header")
        fields.append(data[position:end])
        position = end
    position += 1
    if fields[0] != b"P5" or fields[3] != b"255":
        raise MalformedRaster("not an 8-bit binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data, np.uint8, width * height, position) if len(data) - position >= width * height else None
    if pixels is None:
        raise MalformedRaster("truncated PGM pixels")
    return pixels.reshape(height, width)


def ink_check(gray, boxes):
    """(passes, figures) for a page raster and its word boxes in its pixels (left, top, right,
    bottom): most words must hold ink, and the ink must be denser inside the boxes than outside."""
    paper = int(np.median(gray))
    ink = gray.astype(np.int16) < paper - INK_CONTRAST
    inside = np.zeros(gray.shape, bool)
    inked = 0
    for left, top, right, bottom in boxes:
        x0, y0 = max(0, int(np.floor(left))), max(0, int(np.floor(top)))
        x1, y1 = min(gray.shape[1], int(np.ceil(right))), min(gray.shape[0], int(np.ceil(bottom)))
        if x1 <= x0 or y1 <= y0:
            continue
        inside[y0:y1, x0:x1] = True
        if ink[y0:y1, x0:x1].mean() >= WORD_INK:
            inked += 1
    inside_density = ink[inside].mean() if inside.any() else 0.0
    outside_density = ink[~inside].mean() if (~inside).any() else 0.0
    inked_share = inked / len(boxes) if boxes else 0.0
    figures = {"inked_words": round(inked_share, 4), "inside": round(float(inside_density), 4),
               "outside": round(float(outside_density), 4)}
    passes = bool(boxes) and inked_share >= INKED_WORDS and inside_density >= INSIDE_OVER_OUTSIDE * outside_density
    return passes, figures
