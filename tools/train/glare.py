"""The two glare networks of the quality assessment, trained on pages and card photographs with
painted glare (no photographed glare was at hand): the features network, one glare value per block of
the collector's grid from the five per-block inputs, and the CNN network, a heat map at 1/16 of the
image. Both are exported with their metaparameters, the thresholds chosen on validation pages.

    /usr/bin/python3 tools/train/glare.py prepare --render RENDER --quality QUALITY --work DIR --seed 1
    /usr/bin/python3 tools/train/glare.py train --work DIR --seed 1
    /usr/bin/python3 tools/train/glare.py figures --analyse ANALYSE --patterns DIR --work DIR

prepare rasterises Debian's reference cards, renders pages and card photographs and paints glare on
them (quality degrade --glare; the held-out sets from another seed); train writes
DIR/glareDetector.json and DIR/CANGlareDetector.json (+ .weights, .probe) for export-cnn; figures
runs the exported networks through the host tool on the held-out sets, beside the colour-threshold
baseline, and prints the figures.
"""

import argparse
import gzip
import json
import os
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
from training import fit
from graph import Graph

# Reference-card languages of each set (the quality estimators' split: training, validation and
# held-out languages never meet).
LANGUAGES = {"training": ["bg", "ca", "cs", "da", "de", "el", "eu", "fi", "hu", "ko"],
             "validation": ["es", "ja", "pt"],
             "held-out": ["en", "fr", "id", "it", "ms", "nl"]}
DPIS = [200, 300]
# Renders: (kind, first seed, count) of each set.
RENDERS = {"training": [("page", 3300000, 150), ("cards", 3600000, 600)],
           "validation": [("page", 3400000, 16), ("cards", 3700000, 30)],
           "held-out": [("page", 3580000, 30), ("cards", 3880000, 40)]}
# The painter's seed of each set, after the training seed: held-out glare comes from a seed of its
# own. The held-out renders and seed were drawn afresh after each training cycle whose held-out
# figures were seen (renders 3500000 and 3800000 with seed + 2, then 3550000 and 3850000 with
# seed + 100, then 3560000 and 3860000 with seed + 200, then 3570000 and 3870000 with seed + 300).
PAINT_SEEDS = {"training": 0, "validation": 1, "held-out": 400}
PHOTOGRAPHS = {"training": "tools/train/photographs.txt",
               "validation": "tools/train/photographs-validation.txt",
               "held-out": "tools/train/photographs-held-out.txt"}
SETS = ["training", "validation", "held-out"]
STRIDE = 16
CROP = 320
BLOCK_SHARE = 0.3
FEATURES = "glareDetector"
CNN = "CANGlareDetector"


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def folders(work, split):
    """The painted folders of a set: (name, folder)."""
    return [(source, os.path.join(work, "glare", split, source)) for source in ("refcards", "page", "cards")]


def prepare(args):
    """Rasterises, renders and paints every set, but for folders painted before."""
    for split in SETS:
        sources = os.path.join(args.work, "sources", split)
        refcards = os.path.join(sources, "refcards")
        os.makedirs(refcards, exist_ok=True)
        for language in LANGUAGES[split]:
            pdf = os.path.join(sources, language + ".pdf")
            if not os.path.exists(pdf):
                with gzip.open(f"/usr/share/doc/debian-refcard/refcard-{language}-a4.pdf.gz") as packed:
                    with open(pdf, "wb") as out:
                        out.write(packed.read())
            for dpi in DPIS:
                if not os.path.exists(os.path.join(refcards, f"{language}-{dpi}-1.png")):
                    run(["pdftoppm", "-r", str(dpi), "-gray", "-png", pdf, os.path.join(refcards, f"{language}-{dpi}")])
        for kind, first, count in RENDERS[split]:
            folder = os.path.join(sources, kind)
            if not os.path.exists(os.path.join(folder, "truth.json")):
                run([args.render, "--seed", str(first), "--count", str(count), "--kind", kind,
                     "--photographs", PHOTOGRAPHS[split], folder])
        # The painter's seed: one per set, so held-out glare is drawn from another seed.
        for source, painted in folders(args.work, split):
            if os.path.exists(os.path.join(painted, "glare.json")):
                continue
            inputs = sorted(os.path.join(sources, source, name) for name in os.listdir(os.path.join(sources, source))
                            if name.endswith(".png") and not name.endswith(".mask.png"))
            subprocess.run([args.quality, "degrade", "--glare", "--seed", str(args.seed + PAINT_SEEDS[split]), "--threads",
                            str(args.threads)] + inputs + [painted], check=True)


class Page:
    """A painted image: its gray levels (the filler's conversion of a colour image), its glare truth,
    and the features network's inputs and block truth."""

    def __init__(self, folder, entry):
        self.image = os.path.join(folder, entry["image"])
        stem = entry["image"][:-len(".glare.png")]
        self.mask = os.path.join(folder, stem + ".glare-mask.png")
        with open(os.path.join(folder, stem + ".glare.blocks"), "rb") as stream:
            rows, columns, block = np.frombuffer(stream.read(12), "<i4")
            self.rows, self.columns, self.block = int(rows), int(columns), int(block)
            cells = self.rows * self.columns
            sizes = [5] + [block + 1] * 4
            self.inputs = []
            for size in sizes:
                values = np.frombuffer(stream.read(4 * cells * size), "<f4").reshape(self.rows, self.columns, size)
                self.inputs.append(values)
            self.blocks = np.frombuffer(stream.read(cells), np.uint8).reshape(self.rows, self.columns).astype(bool)

    def gray(self):
        image = cv2.imread(self.image, cv2.IMREAD_UNCHANGED)
        return image if image.ndim == 2 else cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)

    def truth(self):
        return cv2.imread(self.mask, cv2.IMREAD_GRAYSCALE) > 0

    def normalised(self):
        """The five inputs as the detector sets them: per channel over the page, (x - mean) / (std +
        0.001), as (1, channels, rows, columns) tensors."""
        tensors = []
        for values in self.inputs:
            flat = values.reshape(-1, values.shape[2]).astype(np.float64)
            mean = flat.mean(axis=0)
            square = (values.reshape(-1, values.shape[2]) ** 2).astype(np.float64).mean(axis=0)
            std = np.sqrt(np.maximum(0, square - mean * mean)) + np.float32(0.001)
            normal = ((values - mean) / std).astype(np.float32)
            tensors.append(torch.from_numpy(normal.transpose(2, 0, 1).copy()).unsqueeze(0))
        return tensors


def pages(work, split):
    result = []
    for source, folder in folders(work, split):
        with open(os.path.join(folder, "glare.json")) as stream:
            manifest = json.load(stream)
        for entry in manifest["pages"]:
            result.append(Page(folder, entry))
            result[-1].source = source
    return result


def by_source(pairs):
    """(page, score map, truth) triples grouped by the pages' source, as lists of (score, truth)."""
    groups = {}
    for page, score, truth in pairs:
        groups.setdefault(page.source, []).append((score, truth))
    return list(groups.values())



def f_measure(true_positive, predicted, actual):
    precision = true_positive / predicted if predicted else 1.0
    recall = true_positive / actual if actual else 1.0
    f = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, f


def best_threshold(groups, objective):
    """The threshold (a score above it is glare, on a grid of 0.05) whose worst group scores best by
    objective(precision, recall), each group a list of pairs of score maps and boolean truths: the
    threshold must serve pages, renders and cards alike. Returns it with each group's (precision,
    recall)."""
    best = (-1.0, 0.5, [])
    for threshold in np.arange(0.05, 0.96, 0.05):
        figures = []
        for pairs in groups:
            tp = sum(int(np.logical_and(s > threshold, t).sum()) for s, t in pairs)
            predicted = sum(int((s > threshold).sum()) for s, _ in pairs)
            actual = sum(int(t.sum()) for _, t in pairs)
            figures.append(f_measure(tp, predicted, actual)[:2])
        best = max(best, (min(objective(*f) for f in figures), float(threshold), figures))
    return best[1], best[2]


def f_of(precision, recall):
    return 2 * precision * recall / (precision + recall) if precision + recall else 0.0


def shown(figures):
    return ", ".join(f"{p:.3f} / {r:.3f}" for p, r in figures)


def features_network(block):
    names = [("input_1", 5)] + [(f"input_{k}", block + 1) for k in range(2, 6)]
    g = Graph(names)
    x = g.concat("inputs", [name for name, _ in names])
    x = g.conv_bn_relu("f1", x, sum(c for _, c in names), 48, k=1)
    x = g.conv_bn_relu("f2", x, 48, 48)
    x = g.conv_bn_relu("f3", x, 48, 48, dilation=2)
    x = g.conv_bn_relu("f4", x, 48, 16)
    g.output("glare", g.sigmoid("probability", g.conv("score", x, 16, 1, 1)))
    return g


def cnn_network():
    g = Graph([("image", 1)])
    x = g.meanpool("pool", "image", 2)  # 1/2
    x = g.conv_bn_relu("c1", x, 1, 16, stride=2)  # 1/4
    x = g.conv_bn_relu("c2", x, 16, 24, stride=2)  # 1/8
    x = g.conv_bn_relu("c3", x, 24, 32, stride=2)  # 1/16
    x = g.conv_bn_relu("c4", x, 32, 32, dilation=2)
    x = g.conv_bn_relu("c5", x, 32, 32, dilation=4)
    g.output("heat", g.sigmoid("probability", g.conv("score", x, 32, 1, 1)))
    return g


def cell_share(truth, rows, columns):
    """The share of glare pixels of every STRIDE x STRIDE cell of the map (cells past the image keep
    what lies inside)."""
    height, width = truth.shape
    padded = np.zeros((rows * STRIDE, columns * STRIDE), np.float32)
    h, w = min(height, rows * STRIDE), min(width, columns * STRIDE)
    padded[:h, :w] = truth[:h, :w]
    return padded.reshape(rows, STRIDE, columns, STRIDE).mean(axis=(1, 3))


def cells_to_pixels(cells, shape):
    """A cell map spread over the image's pixels, each cell over its STRIDE x STRIDE square."""
    full = np.kron(cells, np.ones((STRIDE, STRIDE), cells.dtype))
    out = np.zeros(shape, cells.dtype)
    h, w = min(shape[0], full.shape[0]), min(shape[1], full.shape[1])
    out[:h, :w] = full[:h, :w]
    return out


def weighted_bce(probability, target, positive_weight):
    weight = 1 + (positive_weight - 1) * target
    return F.binary_cross_entropy(probability.clamp(1e-6, 1 - 1e-6), target, weight=weight)


def record(threshold, block=-1, unsharp=-1, black=-1, border=-1, runs=False):
    """The glare metaparameters: threshold, the collector's block size, unsharp coefficient, black
    threshold and border, and the four feature-group switches (the run histograms last)."""
    fields = [["float32", float(threshold)], ["int32", block], ["int32", unsharp], ["int32", black],
              ["int32", border], ["bool", False], ["bool", False], ["bool", False], ["bool", runs]]
    return {"class": "Image.Analysis.GlareDetector.Metaparams", "version": 0, "fields": fields}


def turned(inputs, target, rng):
    """The block grid of a page mirrored and turned by a quarter at random: the per-block values do
    not change, but for the horizontal and vertical run histograms, which trade places when the grid
    is turned (the page's normalisation is the same)."""
    if rng.random() < 0.5:
        inputs = [x.transpose(2, 3) for x in inputs]
        inputs = [inputs[0], inputs[2], inputs[1], inputs[4], inputs[3]]
        target = target.transpose(2, 3)
    for axis in (2, 3):
        if rng.random() < 0.5:
            inputs = [x.flip(axis) for x in inputs]
            target = target.flip(axis)
    return inputs, target


def train_features(args, training, validation, collector):
    block = collector["blockSize"]
    training = [page for page in training if page.rows > 0]
    inputs = [page.normalised() for page in training]
    targets = [torch.from_numpy(page.blocks.astype(np.float32))[None, None] for page in training]
    rng = np.random.default_rng(args.seed)
    model = features_network(block)

    def batch_loss():
        chosen = rng.choice(len(training), 4, replace=False)
        total = 0
        for i in chosen:
            x, y = turned(inputs[i], targets[i], rng)
            total = total + weighted_bce(model(*x), y, 3.0)
        return total / len(chosen)

    fit(model, args.steps or 4000, 3e-3, batch_loss, 200)
    with torch.no_grad():
        checked = [page for page in validation if page.rows > 0]
        scores = [model(*page.normalised())[0, 0].numpy() for page in checked]
    # Precision and recall of blocks both count: the threshold of the best smaller of the two.
    threshold, figures = best_threshold(by_source(zip(checked, scores, [page.blocks for page in checked])), min)
    print(f"features network: threshold {threshold:.2f} (validation block precision / recall per source "
          f"{shown(figures)})", flush=True)
    meta = record(threshold, block, collector["unsharpCoeff"], collector["blackThreshold"], 0, runs=True)
    neutral.write(model, os.path.join(args.work, FEATURES + ".json"), record=meta)
    # The smallest validation image with glare keeps the probe small.
    probe = min((page for page in checked if page.blocks.any()), key=lambda page: page.rows * page.columns)
    neutral.write_probe(model, tuple(probe.normalised()), os.path.join(args.work, FEATURES + ".probe"))


def train_cnn(args, training, validation):
    images = [page.gray() for page in training]
    truths = [page.truth() for page in training]
    rng = np.random.default_rng(args.seed + 1)
    glare_pixels = [np.argwhere(truth[::8, ::8]) * 8 for truth in truths]
    model = cnn_network()
    cells = CROP // STRIDE

    def crop():
        i = int(rng.integers(len(images)))
        image, truth = images[i], truths[i]
        height, width = image.shape
        if glare_pixels[i].size and rng.random() < 0.5:
            cy, cx = glare_pixels[i][rng.integers(len(glare_pixels[i]))]
            top, left = cy - int(rng.integers(CROP)), cx - int(rng.integers(CROP))
        else:
            top, left = int(rng.integers(max(1, height - CROP + 1))), int(rng.integers(max(1, width - CROP + 1)))
        top = max(0, min(top, height - CROP)) // STRIDE * STRIDE
        left = max(0, min(left, width - CROP)) // STRIDE * STRIDE
        piece = np.full((CROP, CROP), int(np.median(image[::16, ::16])), np.uint8)
        mask = np.zeros((CROP, CROP), bool)
        part = image[top:top + CROP, left:left + CROP]
        piece[:part.shape[0], :part.shape[1]] = part
        mask[:part.shape[0], :part.shape[1]] = truth[top:top + CROP, left:left + CROP]
        return piece, cell_share(mask, cells, cells)

    def batch_loss():
        pieces, targets = zip(*(crop() for _ in range(12)))
        x = torch.from_numpy(np.stack(pieces).astype(np.float32) / 255)[:, None]
        y = torch.from_numpy(np.stack(targets).astype(np.float32))[:, None]
        return weighted_bce(model(x), y, 2.0)

    fit(model, args.steps or 2500, 3e-3, batch_loss, 200)
    scores, pixel_truths = [], []
    with torch.no_grad():
        for page in validation:
            gray = page.gray()
            heat = model(torch.from_numpy(gray.astype(np.float32) / 255)[None, None])[0, 0].numpy()
            scores.append(cells_to_pixels(heat, gray.shape)[::4, ::4])
            pixel_truths.append(page.truth()[::4, ::4])
    threshold, figures = best_threshold(by_source(zip(validation, scores, pixel_truths)), f_of)
    print(f"cnn network: threshold {threshold:.2f} (validation pixel precision / recall per source "
          f"{shown(figures)})", flush=True)
    neutral.write(model, os.path.join(args.work, CNN + ".json"), record=record(threshold),
                  filler={"input": "image", "channels": [0], "scale": [1 / 255.0], "delta": [0.0], "size": [0, 0]})
    probe = validation[0].gray()[:160, :224].astype(np.float32) / 255
    neutral.write_probe(model, torch.from_numpy(probe)[None, None], os.path.join(args.work, CNN + ".probe"))


def train(args):
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    training, validation = pages(args.work, "training"), pages(args.work, "validation")
    with open(os.path.join(folders(args.work, "training")[0][1], "glare.json")) as stream:
        collector = json.load(stream)
    print(f"{len(training)} training and {len(validation)} validation images", flush=True)
    if "features" in args.networks.split(","):
        train_features(args, training, validation, collector)
    if "cnn" in args.networks.split(","):
        train_cnn(args, training, validation)



def baseline_mask(path):
    """The colour-threshold baseline: V >= 235 and S <= 40 in OpenCV's HSV."""
    image = cv2.imread(path, cv2.IMREAD_COLOR)
    hsv = cv2.cvtColor(image, cv2.COLOR_BGR2HSV)
    return cv2.inRange(hsv, (0, 0, 235), (180, 40, 255)) > 0


def block_shares(mask, rows, columns, block):
    """The share of each block of the collector's grid (margin 1, no border) that the mask covers."""
    grid = mask[1:1 + rows * block, 1:1 + columns * block].astype(np.float32)
    return grid.reshape(rows, block, columns, block).mean(axis=(1, 3))


def glare_cells(args, image, cnn):
    command = [args.analyse, "--patterns", args.patterns, "glare-map"] + (["--cnn"] if cnn else []) + [image]
    result = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    cells = np.zeros((result["rows"], result["columns"]), bool)
    for x, y in result["glare"]:
        cells[y, x] = True
    return cells


class Counts:
    """Precision over the predictions that count as right (the predicted truth, or a wider set for
    the lenient figure), recall over the truth found."""

    def __init__(self):
        self.right = self.found = self.predicted = self.actual = 0

    def add(self, predicted, actual, right=None):
        self.right += int(np.logical_and(predicted, actual if right is None else right).sum())
        self.found += int(np.logical_and(predicted, actual).sum())
        self.predicted += int(predicted.sum())
        self.actual += int(actual.sum())

    def merge(self, other):
        self.right += other.right
        self.found += other.found
        self.predicted += other.predicted
        self.actual += other.actual

    def text(self):
        precision = self.right / self.predicted if self.predicted else 1.0
        recall = self.found / self.actual if self.actual else 1.0
        f = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
        return f"{precision:.3f} / {recall:.3f} / {f:.3f}"


def page_figures(args, page):
    """Counts of one held-out page: features network and baseline per block (strict: blocks of at
    least 30 % glare; lenient: a flagged block touching glare is right, and only blocks at least half
    glare must be found), CNN and baseline per pixel (strict) and per cell of the map (lenient:
    cells at least half glare must be found, a flagged cell touching glare is right)."""
    truth = page.truth()
    base = baseline_mask(page.image)
    result = {}
    if page.rows > 0:
        flagged = glare_cells(args, page.image, False)
        assert flagged.shape == page.blocks.shape, page.image
        share = block_shares(truth, page.rows, page.columns, page.block)
        base_blocks = block_shares(base, page.rows, page.columns, page.block) >= BLOCK_SHARE
        result["features"] = (flagged, page.blocks, share > 0, share >= 0.5)
        result["baseline blocks"] = (base_blocks, page.blocks, share > 0, share >= 0.5)
    heat = glare_cells(args, page.image, True)
    cells = cell_share(truth, heat.shape[0], heat.shape[1])
    base_cells = cell_share(base, heat.shape[0], heat.shape[1]) >= 0.5
    result["cnn"] = (cells_to_pixels(heat, truth.shape), truth, cells, heat, cells > 0, cells >= 0.5)
    result["baseline pixels"] = (base, truth, cells, base_cells, cells > 0, cells >= 0.5)
    return result


def figures(args):
    rows = []
    totals = {}
    for source, folder in folders(args.work, "held-out"):
        with open(os.path.join(folder, "glare.json")) as stream:
            entries = json.load(stream)["pages"]
        held_out = [Page(folder, entry) for entry in entries]
        with ThreadPoolExecutor(args.threads) as pool:
            results = list(pool.map(lambda page: page_figures(args, page), held_out))
        counts = {}
        for result in results:
            for name, values in result.items():
                strict, lenient = counts.setdefault(name, (Counts(), Counts()))
                if name in ("features", "baseline blocks"):
                    predicted, actual, touching, half = values
                    strict.add(predicted, actual)
                    lenient.add(predicted, half, touching)
                else:
                    pixels, truth, _, flagged_cells, touching, half = values
                    strict.add(pixels, truth)
                    lenient.add(flagged_cells, half, touching)
        for name, (strict, lenient) in counts.items():
            rows.append(f"| {source} ({len(held_out)}) | {name} | {strict.text()} | {lenient.text()} |")
            total = totals.setdefault(name, (Counts(), Counts()))
            for mine, theirs in zip(total, (strict, lenient)):
                mine.merge(theirs)
    for name, (strict, lenient) in totals.items():
        rows.append(f"| all | {name} | {strict.text()} | {lenient.text()} |")
    if args.picture:
        picture(args, args.picture)
    print("| Held-out set (images) | Detector | strict precision / recall / F | lenient precision / recall / F |")
    print("|---|---|---|---|")
    print("\n".join(rows), flush=True)



def picture(args, path):
    """The held-out reference-card page of most glare, at 1000 pixels across (JPEG): the truth's outline in
    green, the blocks the features network flags in red, the cells of the CNN map above its
    threshold tinted blue."""
    folder = folders(args.work, "held-out")[0][1]
    with open(os.path.join(folder, "glare.json")) as stream:
        entry = max(json.load(stream)["pages"], key=lambda e: e["glareShare"])
    page = Page(folder, entry)
    image = cv2.imread(page.image, cv2.IMREAD_COLOR)
    heat = cells_to_pixels(glare_cells(args, page.image, True), image.shape[:2])
    image[heat] = (0.6 * image[heat] + 0.4 * np.array([255, 80, 0])).astype(np.uint8)
    scale = 1000 / image.shape[1]
    small = cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA)
    flagged = glare_cells(args, page.image, False)
    for row, column in np.argwhere(flagged):
        corner = np.array([1 + column * page.block, 1 + row * page.block])
        cv2.rectangle(small, tuple(int(v) for v in corner * scale),
                      tuple(int(v) for v in (corner + page.block) * scale - 1), (0, 0, 255), 1)
    truth = cv2.resize(page.truth().astype(np.uint8), (small.shape[1], small.shape[0]), interpolation=cv2.INTER_NEAREST)
    contours = cv2.findContours(truth, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)[0]
    cv2.drawContours(small, contours, -1, (0, 200, 0), 2)
    cv2.imwrite(path, small, [cv2.IMWRITE_JPEG_QUALITY, 85])
    print(f"wrote {path}: {os.path.basename(page.image)}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["prepare", "train", "figures"])
    parser.add_argument("--render")
    parser.add_argument("--quality")
    parser.add_argument("--analyse")
    parser.add_argument("--patterns")
    parser.add_argument("--picture", help="figures: where to write one held-out page with its maps")
    parser.add_argument("--work", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--steps", type=int, default=0, help="steps of each network (0: their own)")
    parser.add_argument("--networks", default="features,cnn", help="train: which networks")
    args = parser.parse_args()
    started = time.time()
    {"prepare": prepare, "train": train, "figures": figures}[args.command](args)
    print(f"{args.command} took {time.time() - started:.0f} s", flush=True)


if __name__ == "__main__":
    main()
