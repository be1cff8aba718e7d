"""The stamp cleaner's network: trained on pages with painted stamps (`quality degrade --stamps`: the
stamped page, its clean page in gray and the stamps' coverage), exported through the neutral file.

    /usr/bin/python3 tools/train/stamp_cleaner.py --work DIR --seed 1 STAMPED_FOLDER...

The network sees the five planes of the cleaner's blob filler (L, a, b, V and S of the page padded
with white, each byte / 255) and, through valid convolutions that shrink the padded input by SHRINK,
predicts for each position the clean ink darkness (0 paper ... 1 black) of the nine pixels of its
3 x 3 neighbourhood; the cleaner averages the nine predictions of every pixel. Writes
DIR/stamp-cleaner.json (+ .weights) for export-cnn and DIR/stamp-cleaner.probe for the suite.
"""

import argparse
import json
import os

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import training
from graph import Graph

WIDTH = 16
SHRINK = 8  # 3 x 3, 3 x 3 dilated by 2, 3 x 3: 2 + 4 + 2
HALF = SHRINK // 2
# Channel k speaks for the pixel offset (X_OFFSETS[k], Y_OFFSETS[k]) from its position, row by row.
X_OFFSETS = [-1, 0, 1] * 3
Y_OFFSETS = [-1] * 3 + [0] * 3 + [1] * 3
OUT = 64  # output side of a training crop
IN = OUT + SHRINK
STAMP_CROPS = 56  # crops per page centred on stamp ink
OTHER_CROPS = 16  # and anywhere


def network():
    g = Graph([("image", 5)])
    x = g.relu("c1_relu", g.conv("c1", "image", 5, WIDTH, 3))
    x = g.relu("c2_relu", g.conv("c2", x, WIDTH, WIDTH, 3, dilation=2))
    x = g.relu("c3_relu", g.conv("c3", x, WIDTH, WIDTH, 3))
    g.output("darkness", g.sigmoid("probability", g.conv("c4", x, WIDTH, 9, 1)))
    return g


def planes(bgr):
    """The filler's five planes of an 8-bit colour image, as bytes: L, a, b, V, S."""
    rgb = cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB)
    lab = cv2.cvtColor(rgb, cv2.COLOR_RGB2Lab)
    hsv = cv2.cvtColor(rgb, cv2.COLOR_RGB2HSV)
    return np.dstack([lab, hsv[:, :, 2], hsv[:, :, 1]])


def padded(bgr):
    """The page padded with white by half the shrink, as the filler pads it."""
    return cv2.copyMakeBorder(bgr, HALF, HALF, HALF, HALF, cv2.BORDER_CONSTANT, value=(255, 255, 255))


def page_crops(folder, entry, rng):
    """Crops of one stamped page: the padded colour input, the darkness one pixel around the output
    (for the nine offsets) and the coverage over the output."""
    stamped = cv2.imread(os.path.join(folder, entry["stamped"]), cv2.IMREAD_COLOR)
    clean = cv2.imread(os.path.join(folder, entry["clean"]), cv2.IMREAD_GRAYSCALE)
    coverage = cv2.imread(os.path.join(folder, entry["coverage"]), cv2.IMREAD_GRAYSCALE)
    height, width = clean.shape
    if height < OUT or width < OUT:
        return []
    image = padded(stamped)
    darkness = cv2.copyMakeBorder(255 - clean, 1, 1, 1, 1, cv2.BORDER_CONSTANT, value=0)
    inked = np.argwhere(coverage > 25)
    corners = []
    for i in range(STAMP_CROPS if len(inked) else 0):
        y, x = inked[rng.integers(0, len(inked))]
        corners.append((int(np.clip(y - OUT // 2, 0, height - OUT)), int(np.clip(x - OUT // 2, 0, width - OUT))))
    for i in range(OTHER_CROPS):
        corners.append((int(rng.integers(0, height - OUT + 1)), int(rng.integers(0, width - OUT + 1))))
    # Image pixel (x, y) is padded pixel (x + HALF, y + HALF): the crop's input starts HALF before it.
    return [(image[y:y + IN, x:x + IN], darkness[y:y + OUT + 2, x:x + OUT + 2], coverage[y:y + OUT, x:x + OUT])
            for y, x in corners]


def training_set(folders, rng):
    inputs, darkness, coverage = [], [], []
    for folder in folders:
        with open(os.path.join(folder, "stamps.json")) as manifest:
            entries = json.load(manifest)["pages"]
        for entry in entries:
            for a, b, c in page_crops(folder, entry, rng):
                inputs.append(a)
                darkness.append(b)
                coverage.append(c)
    return np.stack(inputs), np.stack(darkness), np.stack(coverage)


def batch_planes(images, rng):
    """The five planes of each colour crop as floats in [0, 1], after a little of what scanning does:
    dimmer paper and noise."""
    result = []
    for image in images:
        image = image.astype(np.float32)
        if rng.random() < 0.5:
            image *= rng.uniform(0.85, 1.0)
        if rng.random() < 0.5:
            image += rng.normal(0, rng.uniform(1, 5), image.shape)
        result.append(planes(np.clip(image + 0.5, 0, 255).astype(np.uint8)))
    return torch.from_numpy(np.stack(result).astype(np.float32) / 255.0).permute(0, 3, 1, 2).contiguous()


def targets(darkness):
    """The nine channels' targets: the darkness of each one's pixel at every output position."""
    d = torch.from_numpy(darkness.astype(np.float32) / 255.0)
    return torch.stack([d[:, 1 + dy:1 + dy + OUT, 1 + dx:1 + dx + OUT] for dx, dy in zip(X_OFFSETS, Y_OFFSETS)], 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=7000)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("folders", nargs="+", help="folders of stamped pages")
    args = parser.parse_args()
    rng = training.start(args)
    x, dark, cover = training_set(args.folders, rng)
    print(f"training crops: {len(x)}, stamp pixels {float((cover > 25).mean()):.3f}, "
          f"ink pixels {float((dark > 128).mean()):.3f}", flush=True)

    model = network()
    batch = 32

    def batch_loss():
        index = rng.integers(0, len(x), batch)
        output = model(batch_planes(x[index], rng))
        target = targets(dark[index])
        stamp = torch.from_numpy(cover[index] > 25).float().unsqueeze(1)
        ink = (target[:, 4:5] > 0.5).float()
        # Stamp pixels, and text under a stamp most of all, weigh more than the plain page.
        weight = 1 + 2 * stamp + 4 * stamp * ink
        return F.binary_cross_entropy(output, target, weight=weight.expand_as(target))

    training.fit(model, args.steps, 3e-3, batch_loss, 250)

    name = os.path.join(args.work, "stamp-cleaner")
    padding = {"TopDelta": HALF, "BottomDelta": HALF, "LeftDelta": HALF, "RightDelta": HALF,
               "PaddingRed": 255, "PaddingGreen": 255, "PaddingBlue": 255}
    fields = [["int32", SHRINK], ["int32", 1], ["int32", 9], ["int32", 9]] + [["int32", v] for v in X_OFFSETS] + \
        [["int32", 9]] + [["int32", v] for v in Y_OFFSETS]
    neutral.write(model, name + ".json",
                  filler={"input": "image", "record": {"class": "StampCleanerBlobFiller",
                                                       "fields": [["int32", HALF]] * 4 + [["uint8", 255]] * 3}},
                  record={"class": "Image.Analysis.StampCleaner.StampCleanerCnnParams", "version": 0,
                          "fields": fields},
                  layer_settings={"image": {"SourceBlobFillerParams": padding}})
    # The probe: a stamped crop of the first training page as the filler makes it.
    probe = batch_planes(x[:1, :40, :48], np.random.default_rng(0))
    neutral.write_probe(model, probe, name + ".probe")


if __name__ == "__main__":
    main()
