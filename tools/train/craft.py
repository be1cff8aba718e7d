"""The CRAFT text detector's network: a region map (a Gaussian per glyph) and an affinity map (a
Gaussian between neighbouring glyphs of one word) at half the input resolution, trained on rendered
pages (turned ones included) and scenes, evaluated on held-out pages, exported through the neutral
file.

    /usr/bin/python3 tools/train/craft.py --render RENDER --work DIR --seed 1

Prints the loss as it trains, then the held-out word recall and precision (IoU >= 0.5) of the words
that the detector's A4 thresholds find on the maps; writes DIR/craft.json (+ .weights)
for export-cnn.
"""

import os
import time

import cv2
import numpy as np
import torch

import neutral
import renders
import training
from graph import Graph

MAP_SCALE = 2  # input pixels per output pixel
ALIGNMENT = 16  # input sides are multiples of this
DEFAULT_SHORTER_SIDE = 1024
CROP = 128
TRAIN = [("page", 200000, 260), ("scene", 210000, 260)]
HELD_OUT = [("page", 300000, 12)]
# The A4 preset of the detector.
REGION_THRESHOLD, AFFINITY_THRESHOLD, MIN_TEXT_SCORE, TEXT_MAP_THRESHOLD = 0.6, 0.5, 0.55, 0.35


def network():
    g = Graph([("image", 3)])

    def depthwise(name, src, cin, cout, stride=1, dilation=1):
        x = g.conv_bn_relu(name + "_dw", src, cin, cin, 3, stride=stride, dilation=dilation, groups=cin)
        return g.conv_bn_relu(name + "_pw", x, cin, cout, 1)

    half = g.conv_bn_relu("stem", "image", 3, 16, 3, stride=2)  # 1/2
    x = depthwise("b1", half, 16, 32, stride=2)  # 1/4
    quarter = depthwise("b2", x, 32, 32)
    x = depthwise("b3", quarter, 32, 64, stride=2)  # 1/8
    eighth = depthwise("b4", x, 64, 64, dilation=2)
    x = depthwise("b5", eighth, 64, 96, stride=2)  # 1/16
    x = depthwise("b6", x, 96, 96, dilation=2)
    x = depthwise("b7", x, 96, 96, dilation=4)
    x = g.concat("m8", [g.upsample("u8", x, 2, "bilinear"), eighth])
    x = depthwise("d8", x, 160, 64)
    x = g.concat("m4", [g.upsample("u4", x, 2, "bilinear"), quarter])
    x = depthwise("d4", x, 96, 32)
    x = g.concat("m2", [g.upsample("u2", x, 2, "bilinear"), half])
    x = g.conv_bn_relu("d2", x, 48, 32, 3)
    g.output("maps", g.sigmoid("scores", g.conv("head", x, 32, 2, 1)))
    return g


def gaussian_template(size=32, sigma=0.3):
    u = (np.arange(size) + 0.5) / size - 0.5
    return np.exp(-(u[None, :] ** 2 + u[:, None] ** 2) / (2 * sigma ** 2)).astype(np.float32)


TEMPLATE = gaussian_template()


def paint(target, quad):
    """The template warped into the quadrangle (output pixels), kept where it is the larger."""
    quad = np.asarray(quad, np.float32)
    x0, y0 = np.floor(quad.min(axis=0)).astype(int)
    x1, y1 = np.ceil(quad.max(axis=0)).astype(int) + 1
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, target.shape[1]), min(y1, target.shape[0])
    if x1 <= x0 or y1 <= y0:
        return
    side = TEMPLATE.shape[0]
    source = np.float32([[0, 0], [side, 0], [side, side], [0, side]])
    matrix = cv2.getPerspectiveTransform(source, quad - np.float32([x0, y0]))
    warped = cv2.warpPerspective(TEMPLATE, matrix, (x1 - x0, y1 - y0), flags=cv2.INTER_LINEAR)
    np.maximum(target[y0:y1, x0:x1], warped, out=target[y0:y1, x0:x1])


def affinity_quad(first, second):
    """Between the centres of the upper and lower triangles of two neighbouring glyphs."""
    def triangles(q):
        centre = q.mean(axis=0)
        return (q[0] + q[1] + centre) / 3, (q[2] + q[3] + centre) / 3

    up1, low1 = triangles(first)
    up2, low2 = triangles(second)
    return np.array([up1, up2, low2, low1], np.float32)


def targets(truth, shape, scale):
    """Region and affinity maps at 1/MAP_SCALE of an image scaled by `scale`."""
    height, width = shape[0] // MAP_SCALE, shape[1] // MAP_SCALE
    region = np.zeros((height, width), np.float32)
    affinity = np.zeros((height, width), np.float32)
    factor = scale / MAP_SCALE
    glyphs = [np.array(g["quad"], np.float32).reshape(4, 2) * factor for g in truth["glyphs"]]
    for quad in glyphs:
        paint(region, quad)
    for word in truth["words"]:
        first, count = word["glyphs"]
        for i in range(first, first + count - 1):
            paint(affinity, affinity_quad(glyphs[i], glyphs[i + 1]))
    return region, affinity


def turned(image, truth, degrees):
    """The image turned around its centre on a canvas that holds it all, and its quadrangles."""
    height, width = image.shape
    matrix = cv2.getRotationMatrix2D((width / 2, height / 2), degrees, 1.0)
    cos, sin = abs(matrix[0, 0]), abs(matrix[0, 1])
    new_width, new_height = int(height * sin + width * cos), int(height * cos + width * sin)
    matrix[0, 2] += new_width / 2 - width / 2
    matrix[1, 2] += new_height / 2 - height / 2
    border = int(np.median(image))
    result = cv2.warpAffine(image, matrix, (new_width, new_height), flags=cv2.INTER_LINEAR,
                            borderValue=border)

    def move(entry):
        points = np.array(entry["quad"], np.float64).reshape(4, 2)
        moved = points @ matrix[:, :2].T + matrix[:, 2]
        return dict(entry, quad=moved.ravel().tolist())

    return result, dict(truth, glyphs=[move(g) for g in truth["glyphs"]], words=[move(w) for w in truth["words"]])


def training_set(folders, rng):
    images, maps = [], []
    for folder in folders:
        scene = "scene" in os.path.basename(folder)
        for image, truth in renders.samples(folder):
            if not scene and rng.random() < 0.4:
                image, truth = turned(image, truth, rng.uniform(-20, 20))
            scale = float(np.exp(rng.uniform(np.log(0.35), np.log(1.0)) if scene else
                                 rng.uniform(np.log(0.6), np.log(2.0))))
            scaled = cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA)
            canvas = renders.padded(scaled, CROP)
            region, affinity = targets(truth, canvas.shape, scale)
            for _ in range(8):
                y = int(rng.integers(0, (canvas.shape[0] - CROP) // MAP_SCALE + 1)) * MAP_SCALE
                x = int(rng.integers(0, (canvas.shape[1] - CROP) // MAP_SCALE + 1)) * MAP_SCALE
                images.append(canvas[y:y + CROP, x:x + CROP])
                cy, cx, side = y // MAP_SCALE, x // MAP_SCALE, CROP // MAP_SCALE
                maps.append(np.stack([region[cy:cy + side, cx:cx + side], affinity[cy:cy + side, cx:cx + side]]))
    x = torch.from_numpy(np.stack(images)).unsqueeze(1)
    y = torch.from_numpy(np.stack(maps).astype(np.float16))
    return x, y


def input_size(width, height):
    """The detector's input size for an unknown text size (the shorter side becomes 1024)."""
    scale = DEFAULT_SHORTER_SIDE / min(width, height)

    def align(side):
        return max(ALIGNMENT, int(np.floor(side * scale + 0.5 + ALIGNMENT / 2)) // ALIGNMENT * ALIGNMENT)

    return align(width), align(height)


def words_of_maps(region, affinity):
    """Word rectangles of the maps at input resolution, as the detector finds its words: the text
    map of the combined normalised scores, its 8-connected components that hold a confident region
    pixel."""
    def normalised(m):
        return (m - m.min()) / (m.max() - m.min() + 1.1920929e-7)

    region, affinity = normalised(region), normalised(affinity)
    combined = region * (0.5 / REGION_THRESHOLD) + affinity * (0.5 / AFFINITY_THRESHOLD)
    combined = cv2.resize(combined, None, fx=MAP_SCALE, fy=MAP_SCALE, interpolation=cv2.INTER_LINEAR)
    region = cv2.resize(region, None, fx=MAP_SCALE, fy=MAP_SCALE, interpolation=cv2.INTER_LINEAR)
    text = (combined > TEXT_MAP_THRESHOLD).astype(np.uint8)
    count, labels = cv2.connectedComponents(text, connectivity=8)
    boxes = []
    for label in range(1, count):
        mask = labels == label
        if mask.sum() < 75 or region[mask].max() <= MIN_TEXT_SCORE:
            continue
        points = np.argwhere(mask)[:, ::-1].astype(np.float32)
        boxes.append(cv2.boxPoints(cv2.minAreaRect(points)))
    return boxes


def evaluate(model, folder):
    """Word recall and precision on the held-out pages, each page sized as the detector sizes it."""
    def words(image):
        width, height = input_size(image.shape[1], image.shape[0])
        sx, sy = width / image.shape[1], height / image.shape[0]
        resized = cv2.resize(image, (width, height), interpolation=cv2.INTER_AREA if sx < 1 else cv2.INTER_LINEAR)
        x = torch.from_numpy(resized.astype(np.float32) / 255.0)[None, None].repeat(1, 3, 1, 1)
        maps = model(x)[0].numpy()
        return [box / np.float32([sx, sy]) for box in words_of_maps(maps[0], maps[1])]

    return training.word_figures(folder, words)


def main():
    args = training.arguments(steps=1500, threads=2).parse_args()

    rng = training.start(args)
    training_folders, held_out_folders = training.render_sets(args, TRAIN, HELD_OUT)
    started = time.time()
    x, y = training_set(training_folders, rng)
    print(f"training crops: {len(x)} ({time.time() - started:.0f} s)", flush=True)

    model = network()
    print(f"parameters: {sum(p.numel() for p in model.parameters())}", flush=True)
    batch = 12

    def batch_loss():
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        # Polarity and contrast augmentation.
        inputs = training.polarity_flipped(inputs, 0.25)
        inputs = inputs.repeat(1, 3, 1, 1)
        wanted = y[index].float()
        output = model(inputs)
        # Squared error, the text pixels weighted up (they are few).
        return ((output - wanted) ** 2 * (1 + 4 * wanted)).mean() * 10

    training.fit(model, args.steps, 4e-3, batch_loss, 200)

    training.write_word_figures(args.work, HELD_OUT, [evaluate(model, folder) for folder in held_out_folders])

    name = os.path.join(args.work, "craft")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
                          "size": [0, 0]},
                  record={"class": "Image.Analysis.FindText.CRAFTMetaparams", "version": 0,
                          "fields": [["int32", DEFAULT_SHORTER_SIDE], ["int32", ALIGNMENT], ["int32", MAP_SCALE]]})


if __name__ == "__main__":
    main()
