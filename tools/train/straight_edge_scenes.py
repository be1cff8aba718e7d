"""Background photographs of our own drawing for passport scenes: man-made clutter full of straight
edges (facades with window grids, tiled floors, shelves of books, desks with sheets, boxes and
keyboards) in perspective, under uneven light, with blur, noise and JPEG, as phones see offices and
streets. The same seed always draws the same images.

    /usr/bin/python3 tools/train/straight_edge_scenes.py --seed 1 --count 120 FOLDER

Writes FOLDER/NNN.jpg and FOLDER/list.txt (their paths, one a line: the renderer's --photographs).
"""

import argparse
import os

import cv2
import numpy as np

WIDTH, HEIGHT = 960, 720


def colour(rng, low=0, high=255):
    """A colour of levels within low ... high, mostly muted as paint, wood and paper are."""
    levels = rng.uniform(low, high, 3)
    levels = levels.mean() + (levels - levels.mean()) * rng.uniform(0.1, 0.8)
    return tuple(float(v) for v in levels)


def shaded(c, factor):
    return tuple(min(255.0, v * factor) for v in c)


def noise_texture(rng, size, strength):
    """Smooth noise of about the strength in gray levels (height x width x 1)."""
    small = rng.normal(0, strength, (max(2, size[0] // 16), max(2, size[1] // 16))).astype(np.float32)
    return cv2.resize(small, (size[1], size[0]), interpolation=cv2.INTER_CUBIC)[..., None]


def perspective(image, rng, fill, strength):
    """The image seen from aside: its corners moved by up to strength of its sides."""
    h, w = image.shape[:2]
    source = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
    target = (source + rng.uniform(-strength, strength, (4, 2)) * [w, h]).astype(np.float32)
    matrix = cv2.getPerspectiveTransform(source, target)
    return cv2.warpPerspective(image, matrix, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                               borderValue=fill)


def facade(rng):
    wall = colour(rng, 60, 230)
    image = np.full((HEIGHT * 2, WIDTH * 2, 3), wall, np.float32)
    image += noise_texture(rng, image.shape[:2], 12)
    rows, cols = rng.integers(3, 10), rng.integers(3, 12)
    cell_w, cell_h = image.shape[1] / cols, image.shape[0] / rows
    glass = colour(rng, 10, 120)
    frame = colour(rng, 150, 255) if rng.random() < 0.6 else shaded(wall, 0.5)
    fw, fh = rng.uniform(0.35, 0.75), rng.uniform(0.35, 0.75)
    for r in range(rows):
        for c in range(cols):
            x0, y0 = int((c + (1 - fw) / 2) * cell_w), int((r + (1 - fh) / 2) * cell_h)
            x1, y1 = int(x0 + fw * cell_w), int(y0 + fh * cell_h)
            cv2.rectangle(image, (x0 - 6, y0 - 6), (x1 + 6, y1 + 6), frame, -1)
            lit = rng.uniform(0.6, 1.6)
            cv2.rectangle(image, (x0, y0), (x1, y1), shaded(glass, lit), -1)
            if rng.random() < 0.7:
                cv2.line(image, ((x0 + x1) // 2, y0), ((x0 + x1) // 2, y1), frame, 4)
            if rng.random() < 0.5:
                cv2.line(image, (x0, (y0 + y1) // 2), (x1, (y0 + y1) // 2), frame, 4)
            cv2.rectangle(image, (x0 - 10, y1 + 6), (x1 + 10, y1 + 14), shaded(wall, 0.7), -1)
        if rng.random() < 0.4:
            y = int((r + 1) * cell_h) - 4
            cv2.line(image, (0, y), (image.shape[1], y), shaded(wall, 0.6), int(rng.integers(2, 12)))
    image = cv2.resize(image, (WIDTH, HEIGHT), interpolation=cv2.INTER_AREA)
    return perspective(image, rng, colour(rng, 120, 255), 0.25)


def tiles(rng):
    base = colour(rng, 40, 240)
    grout = shaded(base, rng.uniform(0.4, 1.3))
    side = int(rng.integers(30, 120))
    image = np.full((HEIGHT * 2, WIDTH * 2, 3), grout, np.float32)
    offset = rng.random() < 0.4
    for y in range(0, image.shape[0], side):
        shift = side // 2 if offset and (y // side) % 2 else 0
        for x in range(-shift, image.shape[1], side):
            cv2.rectangle(image, (x + 3, y + 3), (x + side - 3, y + side - 3), shaded(base, rng.uniform(0.85, 1.15)), -1)
    image += noise_texture(rng, image.shape[:2], 10)
    image = cv2.resize(image, (WIDTH, HEIGHT), interpolation=cv2.INTER_AREA)
    return perspective(image, rng, colour(rng), 0.35)


def shelves(rng):
    image = np.full((HEIGHT, WIDTH, 3), colour(rng, 30, 200), np.float32)
    plank = colour(rng, 60, 220)
    y = int(rng.integers(0, 60))
    while y < HEIGHT:
        height = int(rng.integers(90, 220))
        x = int(rng.integers(0, 40))
        while x < WIDTH:
            width = int(rng.integers(10, 60))
            top = y + int(rng.integers(0, height // 3))
            book = colour(rng)
            if rng.random() < 0.15:
                # A book lying flat or leaning.
                box = cv2.boxPoints(((x + width * 2, y + height - 20), (width * 4, 30), rng.uniform(-30, 30)))
                cv2.fillConvexPoly(image, np.int32(box), book)
                x += width * 4
                continue
            cv2.rectangle(image, (x, top), (x + width, y + height), book, -1)
            for band in range(int(rng.integers(0, 3))):
                by = int(rng.integers(top, y + height - 4))
                cv2.rectangle(image, (x + 2, by), (x + width - 2, by + 4), shaded(book, 0.5), -1)
            x += width + int(rng.integers(0, 4))
        cv2.rectangle(image, (0, y + height), (WIDTH, y + height + 18), plank, -1)
        cv2.line(image, (0, y + height + 18), (WIDTH, y + height + 18), shaded(plank, 0.5), 3)
        y += height + 18
    return perspective(image, rng, colour(rng), 0.15)


def sheet(image, rng, centre, scale):
    """A sheet of paper, maybe with lines of print, turned and seen from aside."""
    w, h = scale * rng.uniform(0.6, 1.4), scale * rng.uniform(0.6, 1.4)
    box = cv2.boxPoints((centre, (w, h), rng.uniform(0, 180))).astype(np.float32)
    box += rng.uniform(-0.06, 0.06, (4, 2)).astype(np.float32) * scale
    paper = colour(rng, 180, 255) if rng.random() < 0.8 else colour(rng)
    cv2.fillConvexPoly(image, np.int32(box), paper)
    if rng.random() < 0.6:
        # Lines of print between the sheet's sides, as thin dark bars.
        ink = colour(rng, 0, 90)
        for t in np.arange(0.1, 0.9, rng.uniform(0.04, 0.1)):
            a = box[0] + (box[3] - box[0]) * t
            b = box[1] + (box[2] - box[1]) * t
            end = rng.uniform(0.5, 0.9)
            cv2.line(image, tuple(np.int32(a + (b - a) * 0.1)), tuple(np.int32(a + (b - a) * end)), ink, 2)


def box_object(image, rng, centre, scale):
    """A box seen from above and aside: a top and two lit sides."""
    c = colour(rng)
    w, h, depth = scale * rng.uniform(0.5, 1.2), scale * rng.uniform(0.4, 1.0), scale * rng.uniform(0.1, 0.5)
    top = cv2.boxPoints((centre, (w, h), rng.uniform(0, 90))).astype(np.float32)
    drop = np.float32([rng.uniform(-0.3, 0.3) * depth, depth])
    order = np.argsort(top[:, 1])[-3:]
    for i in range(4):
        a, b = top[i], top[(i + 1) % 4]
        if i in order and (i + 1) % 4 in order:
            face = np.int32([a, b, b + drop, a + drop])
            cv2.fillConvexPoly(image, face, shaded(c, rng.uniform(0.4, 0.8)))
    cv2.fillConvexPoly(image, np.int32(top), c)


def keyboard(image, rng, centre, scale):
    rows, cols = 5, int(rng.integers(10, 16))
    w, h = scale * 1.6, scale * 0.5
    body = colour(rng, 10, 230)
    key = shaded(body, rng.uniform(0.5, 1.5))
    canvas = np.zeros((int(h), int(w), 3), np.float32) + body
    for r in range(rows):
        for c in range(cols):
            x0, y0 = int(c * w / cols) + 2, int(r * h / rows) + 2
            cv2.rectangle(canvas, (x0, y0), (int(x0 + w / cols) - 4, int(y0 + h / rows) - 4), key, -1)
    matrix = cv2.getRotationMatrix2D((w / 2, h / 2), rng.uniform(-40, 40), 1)
    matrix[:, 2] += np.float32(centre) - [w / 2, h / 2]
    mask = cv2.warpAffine(np.ones(canvas.shape[:2], np.float32), matrix, (WIDTH, HEIGHT))
    warped = cv2.warpAffine(canvas, matrix, (WIDTH, HEIGHT))
    image[:] = image * (1 - mask[..., None]) + warped * mask[..., None]


def desk(rng):
    surface = colour(rng, 30, 230)
    image = np.full((HEIGHT, WIDTH, 3), surface, np.float32)
    # Wood or cloth: stripes along one way.
    stripes = noise_texture(rng, (HEIGHT, 8), 18)
    image += cv2.resize(stripes, (WIDTH, HEIGHT))[..., None] if rng.random() < 0.5 else noise_texture(
        rng, (HEIGHT, WIDTH), 10)
    if rng.random() < 0.7:
        # The table's edge and the floor or wall beyond it.
        y0, y1 = rng.integers(0, HEIGHT, 2)
        beyond = np.int32([[0, y0], [WIDTH, y1], [WIDTH, HEIGHT], [0, HEIGHT]])
        if rng.random() < 0.5:
            beyond = np.int32([[0, 0], [WIDTH, 0], [WIDTH, y1], [0, y0]])
        cv2.fillConvexPoly(image, beyond, colour(rng))
        cv2.line(image, (0, int(y0)), (WIDTH, int(y1)), shaded(surface, 0.5), int(rng.integers(3, 20)))
    objects = [sheet, sheet, box_object, keyboard]
    for _ in range(int(rng.integers(3, 9))):
        draw = objects[rng.integers(len(objects))]
        draw(image, rng, tuple(rng.uniform(0, 1, 2) * [WIDTH, HEIGHT]), rng.uniform(80, 320))
    return image


def lines(rng):
    """Long straight edges of every kind: cables, frames, door and window outlines, stripes."""
    image = np.full((HEIGHT, WIDTH, 3), colour(rng), np.float32) + noise_texture(rng, (HEIGHT, WIDTH), 15)
    for _ in range(int(rng.integers(4, 12))):
        x0, y0, w, h = rng.uniform(-0.2, 1, 4) * [WIDTH, HEIGHT, WIDTH, HEIGHT]
        cv2.rectangle(image, (int(x0), int(y0)), (int(x0 + abs(w)), int(y0 + abs(h))), colour(rng),
                      -1 if rng.random() < 0.5 else int(rng.integers(2, 25)))
    for _ in range(int(rng.integers(3, 15))):
        a = rng.uniform(0, 1, 2) * [WIDTH, HEIGHT]
        b = rng.uniform(0, 1, 2) * [WIDTH, HEIGHT]
        cv2.line(image, tuple(np.int32(a)), tuple(np.int32(b)), colour(rng), int(rng.integers(1, 10)), cv2.LINE_AA)
    return perspective(image, rng, colour(rng), 0.2)


def photographed(image, rng):
    """Uneven light, a colour cast, blur, sensor noise and JPEG."""
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    centre = rng.uniform(0, 1, 2) * [WIDTH, HEIGHT]
    distance = np.hypot(xs - centre[0], ys - centre[1]) / np.hypot(WIDTH, HEIGHT)
    light = rng.uniform(0.7, 1.2) - rng.uniform(0, 0.6) * distance
    image = image * light[..., None] * rng.uniform(0.85, 1.15, 3).astype(np.float32)
    sigma = rng.uniform(0, 2.5)
    if sigma > 0.3:
        image = cv2.GaussianBlur(image, (0, 0), sigma)
    image = image + rng.normal(0, rng.uniform(1, 8), image.shape).astype(np.float32)
    image = np.clip(image, 0, 255).astype(np.uint8)
    ok, encoded = cv2.imencode(".jpg", image, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(40, 95))])
    return cv2.imdecode(encoded, cv2.IMREAD_COLOR)


SCENES = [facade, tiles, shelves, desk, desk, lines]


def scene(rng):
    image = SCENES[rng.integers(len(SCENES))](rng)
    if rng.random() < 0.5:
        # Objects of a desk over any scene: sheets of paper, boxes and keyboards.
        for _ in range(int(rng.integers(1, 4))):
            draw = [sheet, box_object, keyboard][rng.integers(3)]
            draw(image, rng, tuple(rng.uniform(0, 1, 2) * [WIDTH, HEIGHT]), rng.uniform(80, 300))
    return photographed(image, rng)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("folder")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    files = []
    for index in range(args.count):
        # One generator per image, so that each image depends on the seed and its index alone.
        image = scene(np.random.default_rng([args.seed, index]))
        files.append(os.path.abspath(os.path.join(args.folder, f"{index:03d}.jpg")))
        cv2.imwrite(files[-1], image, [cv2.IMWRITE_JPEG_QUALITY, 95])
    with open(os.path.join(args.folder, "list.txt"), "w") as out:
        out.write("".join(file + "\n" for file in files))


if __name__ == "__main__":
    main()
