"""The FAST text detector's network: a kernel map (each word shrunk across its line by the
inflation ratio, and along it by the same margin) and a text map (the words) at the input
resolution, trained on rendered pages with their text at the detector's target height and as
rendered, evaluated on held-out pages, exported through the neutral file.

    /usr/bin/python3 tools/train/fast.py --render RENDER --work DIR --seed 1

Prints the loss as it trains, then the held-out word recall and precision (IoU >= 0.5) of the
words that the kernels give, grown back as the detector grows them; writes
DIR/fast.json (+ .weights) for export-cnn.
"""

import os

import cv2
import numpy as np
import torch

import neutral
import renders
import training
from graph import Graph

SIZE_MULTIPLE = 32
MIN_SIDE = 4
TARGET_TEXT_HEIGHT = 11.0
INFLATION_RATIO = 0.3
CROP = 128
TRAIN = [("page", 400000, 300), ("card", 410000, 100)]
HELD_OUT = [("page", 500000, 12)]
# Pages drawn here of lines whose words are set from 1 pixel to half their height apart, so that
# the kernels learn to part words whose text areas touch (the renderer spaces words evenly).
CLOSE_PAGES = 150
FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"]
LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


def network():
    g = Graph([("image", 1)])

    conv = g.conv_bn_relu

    full = conv("c1", "image", 1, 12)
    half = conv("c2", full, 12, 24, stride=2)  # 1/2
    quarter = conv("c3", half, 24, 32, stride=2)  # 1/4
    x = conv("c4", quarter, 32, 48, stride=2)  # 1/8
    x = conv("c5", x, 48, 48, dilation=2)
    x = conv("c6", x, 48, 48, dilation=4)
    x = g.concat("m4", [g.upsample("u4", x, 2, "bilinear"), quarter])
    x = conv("d4", x, 80, 32)
    x = g.concat("m2", [g.upsample("u2", x, 2, "bilinear"), half])
    x = conv("d2", x, 56, 16)
    x = g.concat("m1", [g.upsample("u1", x, 2, "bilinear"), full])
    x = conv("d1", x, 28, 12)
    g.output("maps", g.sigmoid("scores", g.conv("head", x, 12, 2, 1)))
    return g


def kernel_quad(quad):
    """The word's quadrangle shrunk across its line to 1 - ratio of its height, and along it by the
    same margin at both ends."""
    top = (quad[0] + quad[1]) / 2
    bottom = (quad[3] + quad[2]) / 2
    height = np.linalg.norm(bottom - top)
    left = (quad[0] + quad[3]) / 2
    right = (quad[1] + quad[2]) / 2
    length = np.linalg.norm(right - left)
    if height <= 0 or length <= 0:
        return None
    across = (bottom - top) / height
    along = (right - left) / length
    margin = height * INFLATION_RATIO / 2
    if length <= 2 * margin + 1:
        margin_along = max(0.0, (length - 1) / 2)
    else:
        margin_along = margin
    return np.array([quad[0] + across * margin + along * margin_along,
                     quad[1] + across * margin - along * margin_along,
                     quad[2] - across * margin - along * margin_along,
                     quad[3] - across * margin + along * margin_along], np.float32)


def targets(truth, shape, scale):
    kernel = np.zeros(shape, np.uint8)
    text = np.zeros(shape, np.uint8)
    for word in truth["words"]:
        quad = np.array(word["quad"], np.float32).reshape(4, 2) * scale
        cv2.fillConvexPoly(text, np.round(quad).astype(np.int32), 1)
        shrunk = kernel_quad(quad)
        if shrunk is not None:
            cv2.fillConvexPoly(kernel, np.round(shrunk).astype(np.int32), 1)
    return kernel, text


def text_height(truth):
    heights = []
    for word in truth["words"]:
        quad = np.array(word["quad"], np.float32).reshape(4, 2)
        heights.append(np.linalg.norm((quad[3] + quad[2]) / 2 - (quad[0] + quad[1]) / 2))
    return float(np.median(heights)) if heights else TARGET_TEXT_HEIGHT


def close_words_page(rng, faces):
    """A light page of lines of random words, spaced from 1 pixel to half their size apart, and its
    ground truth in the renderer's form (words only)."""
    page = np.full((480, 640, 3), int(rng.integers(200, 256)), np.uint8)
    words = []
    size = int(rng.integers(12, 40))
    face = faces[int(rng.integers(0, len(faces)))]
    baseline = size + 4
    while baseline + size // 2 < page.shape[0]:
        x = int(rng.integers(4, 40))
        while True:
            text = "".join(rng.choice(list(LETTERS), int(rng.integers(1, 9))))
            (width, height), bottom = face.getTextSize(text, size, -1)
            if x + width >= page.shape[1] - 4:
                break
            face.putText(page, text, (x, baseline), size, (int(rng.integers(0, 80)),) * 3, -1, cv2.LINE_AA, True)
            top, low = baseline - height, baseline + bottom
            words.append({"quad": [x, top, x + width, top, x + width, low, x, low], "glyphs": [0, 0]})
            x += width + int(rng.integers(1, max(2, size // 2)))
        baseline += int(size * rng.uniform(1.3, 1.8))
    return cv2.cvtColor(page, cv2.COLOR_BGR2GRAY), {"words": words}


def training_set(folders, rng):
    images, maps = [], []
    faces = []
    for font in FONTS:
        if os.path.exists(font):
            face = cv2.freetype.createFreeType2()
            face.loadFontData(font, 0)
            faces.append(face)
    for _ in range(CLOSE_PAGES):
        image, truth = close_words_page(rng, faces)
        kernel, text = targets(truth, image.shape, 1.0)
        for _ in range(8):
            y = int(rng.integers(0, image.shape[0] - CROP + 1))
            x = int(rng.integers(0, image.shape[1] - CROP + 1))
            images.append(image[y:y + CROP, x:x + CROP])
            maps.append(np.stack([kernel[y:y + CROP, x:x + CROP], text[y:y + CROP, x:x + CROP]]))
    for folder in folders:
        for image, truth in renders.samples(folder):
            # Half at the detector's target height (with some spread), half as rendered.
            if rng.random() < 0.5:
                scale = TARGET_TEXT_HEIGHT / text_height(truth) * float(np.exp(rng.uniform(-0.4, 0.4)))
            else:
                scale = float(np.exp(rng.uniform(np.log(0.8), np.log(1.3))))
            scaled = cv2.resize(image, None, fx=scale, fy=scale,
                                interpolation=cv2.INTER_AREA if scale < 1 else cv2.INTER_LINEAR)
            canvas = renders.padded(scaled, CROP)
            kernel, text = targets(truth, canvas.shape, scale)
            for _ in range(8):
                y = int(rng.integers(0, canvas.shape[0] - CROP + 1))
                x = int(rng.integers(0, canvas.shape[1] - CROP + 1))
                images.append(canvas[y:y + CROP, x:x + CROP])
                maps.append(np.stack([kernel[y:y + CROP, x:x + CROP], text[y:y + CROP, x:x + CROP]]))
    return torch.from_numpy(np.stack(images)).unsqueeze(1), torch.from_numpy(np.stack(maps))


def words_of_maps(kernel, text):
    """One box per kernel that a text component covers, grown back across its line."""
    count, kernels = cv2.connectedComponents((kernel > 0.5).astype(np.uint8), connectivity=8)
    boxes = []
    for label in range(1, count):
        points = np.argwhere(kernels == label)[:, ::-1].astype(np.float32)
        if len(points) < 3:
            continue
        (cx, cy), (w, h), angle = cv2.minAreaRect(points)
        if min(w, h) < 2:
            continue
        if w >= h:
            h = h / (1 - INFLATION_RATIO)
        else:
            w = w / (1 - INFLATION_RATIO)
        boxes.append(cv2.boxPoints(((cx, cy), (w + 1, h + 1), angle)))
    return boxes


def evaluate(model, folder):
    """Word recall and precision on held-out pages, each at the input size the detector gives a page
    of unknown text size (its own size, to multiples of 32)."""
    def words(image):
        height = max(SIZE_MULTIPLE, (image.shape[0] + SIZE_MULTIPLE // 2) // SIZE_MULTIPLE * SIZE_MULTIPLE)
        width = max(SIZE_MULTIPLE, (image.shape[1] + SIZE_MULTIPLE // 2) // SIZE_MULTIPLE * SIZE_MULTIPLE)
        resized = cv2.resize(image, (width, height), interpolation=cv2.INTER_LINEAR)
        sx, sy = width / image.shape[1], height / image.shape[0]
        maps = model(torch.from_numpy(resized.astype(np.float32) / 255.0)[None, None])[0].numpy()
        return [box / np.float32([sx, sy]) for box in words_of_maps(maps[0], maps[1])]

    return training.word_figures(folder, words)


def main():
    args = training.arguments(steps=1500, threads=2).parse_args()

    rng = training.start(args)
    training_folders, held_out_folders = training.render_sets(args, TRAIN, HELD_OUT)
    x, y = training_set(training_folders, rng)
    print(f"training crops: {len(x)}", flush=True)

    model = network()
    print(f"parameters: {sum(p.numel() for p in model.parameters())}", flush=True)
    batch = 12

    def batch_loss():
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        inputs = training.polarity_flipped(inputs, 0.2)
        wanted = y[index].float()
        output = model(inputs)
        bce = torch.nn.functional.binary_cross_entropy(output, wanted, weight=1 + 2 * wanted)
        intersection = (output * wanted).sum(dim=(0, 2, 3))
        dice = 1 - (2 * intersection + 1) / (output.sum(dim=(0, 2, 3)) + wanted.sum(dim=(0, 2, 3)) + 1)
        return bce + dice.mean()

    training.fit(model, args.steps, 4e-3, batch_loss, 200)

    training.write_word_figures(args.work, HELD_OUT, [evaluate(model, folder) for folder in held_out_folders])

    name = os.path.join(args.work, "fast")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0], "scale": [1 / 255.0], "delta": [0.0], "size": [0, 0]},
                  record={"class": "Image.Analysis.FASTText.Metaparams", "version": 0,
                          "fields": [["int32", SIZE_MULTIPLE], ["int32", MIN_SIDE], ["double", TARGET_TEXT_HEIGHT],
                                     ["double", INFLATION_RATIO]]})


if __name__ == "__main__":
    main()
