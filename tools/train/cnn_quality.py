"""The CNN quality road's two networks: the defect network, which describes one 64 x 64 gray patch
and gives its two feature vectors, and the quality assessor, which scores a whole page from the
defect network's features of its 148 patches at four scales.

    /usr/bin/python3 tools/train/cnn_quality.py --work DIR --seed 1 \
        --pages TRAIN_PAGES --validation-pages DIR --held-out-pages DIR \
        --degraded DIR... --validation-degraded DIR... --held-out-degraded DIR...

The defect network learns from patches cut out of clean pages (PNG, gray) the way the assessor cuts
them, each degraded at the page's scale with drawn strengths, so that its targets are known:
  s0  the Gaussian blur's sigma (a defocus disc of radius r counts as r / 2), in patch pixels;
  s1  the motion blur's length, in patch pixels;
  s2  the sigma of the added noise as it is left on the patch, in gray levels / 255;
  s3  the median height of the page's ink components in the cell, in patch pixels;
  s4, s5  the softmax of "no text" / "text": text when the cell holds the centres of at least three
          ink components of letter size.
Lengths in patch pixels are taken along the vertical (the assessor's square keeps the page's height).
The assessor learns from the degraded pages of tools/quality (`quality degrade`, with their target
quality) on the defect network's frozen features.

Writes DIR/defect.json and DIR/assessor.json (+ .weights) for export-cnn, their probes, the held-out
patch figures and the assessor's Spearman correlations with the severity in DIR/figures.json.
"""

import argparse
import glob
import json
import multiprocessing
import os
import time

# Idle threads sleep rather than spin: on a shared machine spinning ones slow every step many times.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import training
from graph import Graph

PATCH = 64  # the defect network's patch side
SIZE_MULTIPLE = 64  # the assessor's square side is a multiple of it
# The assessor's scales: cells per side of the square, step in cells.
SCALES = [(16, 2), (8, 1), (4, 1), (2, 1)]
# How often a training patch is cut at each scale (the middle scale's patches are the ones described).
SCALE_SHARES = [0.3, 0.4, 0.15, 0.15]
# The description's ranges (low, high) for s0 ... s3; the metaparameters store them as ranges 2, 3, 4, 1.
RANGES = [(0.0, 4.0), (0.0, 16.0), (0.0, 0.25), (0.0, 40.0)]
FIRST, SECOND = 32, 16  # lengths of the two feature vectors
# Letter-size ink components, as tools/quality measures the letter height.
MIN_HEIGHT, MAX_HEIGHT, MIN_AREA = 4, 400, 6
TEXT_COMPONENTS = 3
CAMERA_NOISE = 3.0


def stretch(image, width, height):
    """As the image services stretch: area averaging when both sides shrink, bilinear otherwise."""
    rows, cols = image.shape[:2]
    interpolation = cv2.INTER_AREA if width <= cols and height <= rows else cv2.INTER_LINEAR
    return cv2.resize(image, (width, height), interpolation=interpolation)


def square_of(gray):
    side = gray.shape[0] - gray.shape[0] % SIZE_MULTIPLE
    return stretch(gray, side, side)


def road_patches(gray):
    """The patches of every scale, in the assessor's order, as float arrays in [0, 1]."""
    square = square_of(gray)
    side = square.shape[0]
    scales = []
    for per_side, step in SCALES:
        cell = side // per_side
        patches = [stretch(square[y:y + cell, x:x + cell], PATCH, PATCH)
                   for y in range(0, side, step * cell) for x in range(0, side, step * cell)]
        scales.append(np.stack(patches).astype(np.float32) / 255.0)
    return scales


def defect_network():
    g = Graph([("image", 1)])
    x = g.conv_bn_relu("c1", "image", 1, 8)
    x = g.maxpool("p1", x, 2)  # 32
    x = g.conv_bn_relu("c2", x, 8, 16)
    x = g.maxpool("p2", x, 2)  # 16
    x = g.conv_bn_relu("c3", x, 16, 32)
    x = g.maxpool("p3", x, 2)  # 8
    last = g.conv_bn_relu("c4", x, 32, FIRST)
    first = g.meanpool("mean", last, PATCH // 8)
    second = g.maxpool("max", g.conv_bn_relu("c5", last, FIRST, SECOND, k=1), PATCH // 8)
    joined = g.concat("joined", [first, second])
    hidden = g.relu("h_relu", g.fc("h", joined, (FIRST + SECOND, 1, 1), 32))
    values = g.sigmoid("values", g.fc("v", hidden, (32, 1, 1), 4))
    text = g.softmax("text", g.fc("t", hidden, (32, 1, 1), 2))
    g.output("features1", first)
    g.output("features2", second)
    g.output("description", g.concat("scores", [values, text]))
    return g


def assessor_network():
    inputs = [(f"Source({2 * s + v})", FIRST if v == 0 else SECOND) for s in range(4) for v in range(2)]
    g = Graph(inputs)
    pooled = []
    for s, (per_side, step) in enumerate(SCALES):
        grid = per_side // step
        joined = g.concat(f"s{s}", [inputs[2 * s][0], inputs[2 * s + 1][0]])
        x = g.conv_bn_relu(f"s{s}_c", joined, FIRST + SECOND, 16, k=1)
        pooled += [g.meanpool(f"s{s}_mean", x, grid), g.maxpool(f"s{s}_max", x, grid)]
    x = g.concat("pooled", pooled)
    x = g.relu("h_relu", g.fc("h", x, (16 * len(pooled), 1, 1), 32))
    g.output("quality", g.sigmoid("q", g.fc("out", x, (32, 1, 1), 1)))
    return g


# --- Patches of known degradation ---------------------------------------------------------------

def letter_components(gray):
    """Centres and heights of the page's letter-size ink components (Otsu's side that covers less)."""
    _, mask = cv2.threshold(gray, 0, 255, cv2.THRESH_BINARY_INV | cv2.THRESH_OTSU)
    if cv2.countNonZero(mask) * 2 > mask.size:
        mask = 255 - mask
    count, _, stats, centroids = cv2.connectedComponentsWithStats(mask, connectivity=8)
    heights = stats[1:, cv2.CC_STAT_HEIGHT]
    keep = (heights >= MIN_HEIGHT) & (heights <= MAX_HEIGHT) & (stats[1:, cv2.CC_STAT_AREA] >= MIN_AREA)
    return centroids[1:][keep], heights[keep].astype(np.float64)


def paper_level(gray):
    return int(np.median(gray))


def motion_kernel(length, angle):
    half = max(1, int(np.ceil(length / 2)))
    kernel = np.zeros((2 * half + 1, 2 * half + 1), np.float32)
    dx, dy = np.cos(angle) * length / 2, np.sin(angle) * length / 2
    cv2.line(kernel, (int(round(half - dx)), int(round(half - dy))), (int(round(half + dx)), int(round(half + dy))),
             1.0, 1, cv2.LINE_AA)
    return kernel / kernel.sum()


def disc_kernel(radius):
    half = max(1, int(np.ceil(radius)))
    kernel = np.zeros((2 * half + 1, 2 * half + 1), np.float32)
    cv2.circle(kernel, (half, half), max(1, int(round(radius))), 1.0, -1, cv2.LINE_AA)
    return kernel / kernel.sum()


def draw_degradation(rng, letter):
    """Page-pixel strengths drawn over the ranges of tools/quality's table (blurs in letter heights)."""
    d = {"sigma": 0.0, "disc": 0.0, "motion": 0.0, "angle": 0.0, "noise": 0.0, "scale": 1.0, "offset": 0.0,
         "jpeg": 0, "blank": False}
    if rng.random() < 0.05:
        d["blank"] = True
        d["noise"] = CAMERA_NOISE + rng.uniform(0, 30) * (rng.random() < 0.5)
        return d
    blur = rng.random()
    if blur < 0.35:
        d["sigma"] = rng.uniform(0, 0.3) * letter
    elif blur < 0.45:
        d["disc"] = rng.uniform(0, 0.45) * letter
    if rng.random() < 0.25:
        d["motion"] = rng.uniform(0, 1.5) * letter
        d["angle"] = rng.uniform(0, np.pi)
    exposure = rng.random()
    if exposure < 0.25:
        kind = rng.integers(3)
        s = float(np.exp(rng.uniform(np.log(0.03), 0)))
        d["scale"] = s
        d["offset"] = [None, 0.0, 255 * (1 - s)][kind]  # low contrast keeps the mean (set per page)
        d["noise"] = CAMERA_NOISE
    if rng.random() < 0.4:
        d["noise"] = float(np.hypot(d["noise"], rng.uniform(0, 95)))
    if rng.random() < 0.15:
        d["jpeg"] = int(rng.integers(1, 41))
    return d


# tools/quality's table of levels (strength, severity class), blurs in letter heights: a patch's
# severity is the worst of its degradations', each taken between the table's levels.
SEVERITY_LEVELS = {
    "sigma": [(0.03, 0), (0.07, 1), (0.13, 2), (0.25, 3)],
    "disc": [(0.05, 0), (0.1, 1), (0.2, 2), (0.4, 3)],
    "motion": [(0.15, 0), (0.35, 1), (0.5, 2), (0.7, 3)],
    "noise": [(25, 0), (45, 1), (60, 2), (75, 3)],
    # The share of the levels' spread that is left, as its inverse.
    "scale": [(1 / 0.3, 0), (1 / 0.12, 1), (1 / 0.06, 2), (1 / 0.03, 3)],
    # 41 - the JPEG quality.
    "jpeg": [(31, 0), (36, 1)],
}


def severity_of(d, letter):
    if d["blank"]:
        return 3.0
    strengths = {"sigma": d["sigma"] / letter, "disc": d["disc"] / letter, "motion": d["motion"] / letter,
                 "noise": d["noise"], "scale": 1 / d["scale"], "jpeg": 41 - d["jpeg"] if d["jpeg"] else 0}
    worst = 0.0
    for key, levels in SEVERITY_LEVELS.items():
        x = [level[0] for level in levels]
        worst = max(worst, float(np.interp(strengths[key], x, [level[1] for level in levels], left=0)))
    return worst


def degraded_crop(crop, d, rng, mean):
    """The crop degraded as drawn, and the noise field added to it (float, for its level on the patch)."""
    image = crop.astype(np.float32)
    if d["blank"]:
        image[:] = paper_level(crop)
    if d["sigma"] > 0:
        image = cv2.GaussianBlur(image, (0, 0), d["sigma"], borderType=cv2.BORDER_REPLICATE)
    if d["disc"] > 0:
        image = cv2.filter2D(image, -1, disc_kernel(d["disc"]), borderType=cv2.BORDER_REPLICATE)
    if d["motion"] > 0:
        image = cv2.filter2D(image, -1, motion_kernel(d["motion"], d["angle"]), borderType=cv2.BORDER_REPLICATE)
    offset = mean * (1 - d["scale"]) if d["offset"] is None else d["offset"]
    image = image * d["scale"] + offset
    noise = rng.normal(0, d["noise"], image.shape).astype(np.float32) if d["noise"] > 0 else None
    if noise is not None:
        image = image + noise
    result = np.clip(np.round(image), 0, 255).astype(np.uint8)
    if d["jpeg"]:
        _, data = cv2.imencode(".jpg", result, [cv2.IMWRITE_JPEG_QUALITY, d["jpeg"]])
        result = cv2.imdecode(data, cv2.IMREAD_GRAYSCALE)
    return result, noise


def page_patches(job):
    """`count` patches of one clean page, with their targets: (patches uint8, targets float, text,
    what training alone learns besides: the severity / 3, the contrast left and the JPEG's strength)."""
    path, count, seed = job
    cv2.setNumThreads(1)
    rng = np.random.default_rng(seed)
    gray = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    height, width = gray.shape
    side = height - height % SIZE_MULTIPLE
    sx, sy = side / width, side / height
    centres, heights = letter_components(gray)
    page_letter = float(np.median(heights)) if len(heights) else 20.0
    mean = float(gray.mean())
    patches = np.zeros((count, PATCH, PATCH), np.uint8)
    targets = np.zeros((count, 4), np.float32)
    text = np.zeros(count, np.int64)
    extra = np.zeros((count, 3), np.float32)
    for i in range(count):
        scale = rng.choice(len(SCALES), p=SCALE_SHARES)
        per_side, step = SCALES[scale]
        cell = side // per_side
        column, row = (rng.integers(0, per_side // step) * step for _ in range(2))
        # The cell in page pixels; the crop around it holds what the blurs reach.
        left, top = column * cell / sx, row * cell / sy
        right, bottom = (column + 1) * cell / sx, (row + 1) * cell / sy
        d = draw_degradation(rng, page_letter)
        margin = int(np.ceil(4 * max(d["sigma"], d["disc"]) + d["motion"] + 4))
        x0, y0 = max(0, int(left) - margin), max(0, int(top) - margin)
        x1, y1 = min(width, int(np.ceil(right)) + margin), min(height, int(np.ceil(bottom)) + margin)
        crop, noise = degraded_crop(gray[y0:y1, x0:x1], d, rng, mean)
        # The road: the page stretched to the square, the cell cut and stretched to the patch.
        scaled_size = (max(1, int(round((x1 - x0) * sx))), max(1, int(round((y1 - y0) * sy))))
        both_shrink = side <= width and side <= height
        interpolation = cv2.INTER_AREA if both_shrink else cv2.INTER_LINEAR

        def road(values):
            scaled = cv2.resize(values, scaled_size, interpolation=interpolation)
            cx, cy = int(round(left * sx - x0 * sx)), int(round(top * sy - y0 * sy))
            cut = scaled[cy:cy + cell, cx:cx + cell]
            if cut.shape != (cell, cell):
                cut = cv2.copyMakeBorder(cut, 0, cell - cut.shape[0], 0, cell - cut.shape[1], cv2.BORDER_REPLICATE)
            return stretch(cut, PATCH, PATCH)

        patches[i] = road(crop)
        factor = sy * PATCH / cell
        inside = ((centres[:, 0] >= left) & (centres[:, 0] < right) & (centres[:, 1] >= top) &
                  (centres[:, 1] < bottom)) if len(centres) else np.zeros(0, bool)
        has_text = not d["blank"] and int(inside.sum()) >= TEXT_COMPONENTS
        text[i] = int(has_text)
        noise_left = float(road(noise).std()) / 255.0 if noise is not None else 0.0
        targets[i] = [max(d["sigma"], d["disc"] / 2) * factor, d["motion"] * factor, noise_left,
                      float(np.median(heights[inside])) * factor if has_text else 0.0]
        extra[i] = [severity_of(d, page_letter) / 3, np.log(d["scale"]) / np.log(0.03),
                    (41 - d["jpeg"]) / 40 if d["jpeg"] else 0.0]
    return patches, targets, text, extra


def patch_set(folder, count, seed, workers):
    """The patches of the folder's pages (PNG, the renderer's masks left out)."""
    pages = sorted(p for p in glob.glob(os.path.join(folder, "*.png")) if not p.endswith(".mask.png"))
    per_page = int(np.ceil(count / len(pages)))
    jobs = [(page, per_page, seed * 100003 + i) for i, page in enumerate(pages)]
    started = time.time()
    with multiprocessing.Pool(workers) as pool:
        parts = pool.map(page_patches, jobs)
    print(f"{len(pages) * per_page} patches of {len(pages)} pages in {folder} ({time.time() - started:.0f} s)",
          flush=True)
    return tuple(np.concatenate([p[k] for p in parts]) for k in range(4))


def normalised(targets):
    lows = np.array([r[0] for r in RANGES], np.float32)
    highs = np.array([r[1] for r in RANGES], np.float32)
    return np.clip((targets - lows) / (highs - lows), 0, 1)


def describe(model, patches):
    """The description values (mapped through the ranges) and the text decisions of the patches."""
    with torch.no_grad():
        values = []
        for start in range(0, len(patches), 512):
            x = torch.from_numpy(patches[start:start + 512].astype(np.float32) / 255.0).unsqueeze(1)
            values.append(model(x)[2].flatten(1).numpy())
    scores = np.concatenate(values)
    lows = np.array([r[0] for r in RANGES], np.float32)
    highs = np.array([r[1] for r in RANGES], np.float32)
    return scores[:, :4] * (highs - lows) + lows, scores[:, 5] > scores[:, 4]


def patch_figures(model, patches, targets, text, _):
    values, decided = describe(model, patches)
    error = np.abs(values - targets)
    on_text = text == 1
    return {
        "patches": int(len(patches)),
        "blur within 1 px": float((error[:, 0] <= 1).mean()),
        "blur mean error px": float(error[:, 0].mean()),
        "motion within 2 px": float((error[:, 1] <= 2).mean()),
        "noise within 0.02": float((error[:, 2] <= 0.02).mean()),
        "text patches": int(on_text.sum()),
        "text height within 2 px": float((error[on_text, 3] <= 2).mean()),
        "text height within 1 px": float((error[on_text, 3] <= 1).mean()),
        "text height mean error px": float(error[on_text, 3].mean()),
        "text decision right": float((decided == on_text).mean()),
    }


# --- The assessor on whole degraded pages ------------------------------------------------------

def read_degraded(folder):
    with open(os.path.join(folder, "degradations.json")) as stream:
        pages = json.load(stream)["pages"]
    return [(os.path.join(folder, p["image"]), p["quality"], p["severity"], p["degradation"]) for p in pages]


def page_road(path):
    cv2.setNumThreads(1)
    return road_patches(cv2.imread(path, cv2.IMREAD_GRAYSCALE))


def page_features(defect, pages, workers):
    """The eight assessor inputs of every page (lists of tensors, one per input)."""
    started = time.time()
    inputs = [[] for _ in range(8)]
    with multiprocessing.Pool(workers) as pool, torch.no_grad():
        for scales in pool.imap(page_road, [p[0] for p in pages], chunksize=4):
            for s, patches in enumerate(scales):
                grid = SCALES[s][0] // SCALES[s][1]
                first, second, _ = defect(torch.from_numpy(patches).unsqueeze(1))
                for v, features in enumerate((first, second)):
                    # Patches in row order make the grid: (1, channels, grid, grid).
                    inputs[2 * s + v].append(features.flatten(1).t().reshape(1, -1, grid, grid))
    print(f"features of {len(pages)} pages ({time.time() - started:.0f} s)", flush=True)
    return [torch.cat(x) for x in inputs]


def spearman(a, b):
    def ranks(x):
        order = np.argsort(x, kind="stable")
        r = np.empty(len(x))
        sorted_x = np.asarray(x)[order]
        i = 0
        while i < len(x):
            j = i
            while j + 1 < len(x) and sorted_x[j + 1] == sorted_x[i]:
                j += 1
            r[order[i:j + 1]] = (i + j) / 2
            i = j + 1
        return r
    return float(np.corrcoef(ranks(a), ranks(b))[0, 1])


def assess(assessor, inputs):
    with torch.no_grad():
        return assessor(*inputs).flatten().numpy()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--pages", required=True, help="clean training pages (PNG)")
    parser.add_argument("--renders", help="clean rendered training pages (PNG), a quarter of the patches")
    parser.add_argument("--validation-pages", required=True)
    parser.add_argument("--held-out-pages", required=True)
    parser.add_argument("--degraded", nargs="+", required=True, help="degraded training pages")
    parser.add_argument("--validation-degraded", nargs="+", required=True)
    parser.add_argument("--held-out-degraded", nargs="+", required=True)
    parser.add_argument("--patches", type=int, default=48000)
    parser.add_argument("--steps", type=int, default=5000)
    parser.add_argument("--assessor-steps", type=int, default=3000)
    args = parser.parse_args()
    training.start(args)
    os.makedirs(args.work, exist_ok=True)
    workers = args.threads

    train = patch_set(args.pages, args.patches, args.seed, workers)
    if args.renders:
        rendered = patch_set(args.renders, args.patches // 3, args.seed + 3, workers)
        train = tuple(np.concatenate(pair) for pair in zip(train, rendered))
    validation = patch_set(args.validation_pages, 4000, args.seed + 1, workers)
    held_out = patch_set(args.held_out_pages, 4000, args.seed + 2, workers)

    defect = defect_network()
    patches = torch.from_numpy(train[0])
    goals = torch.from_numpy(normalised(train[1]))
    text = torch.from_numpy(train[2])
    extra = torch.from_numpy(train[3])
    rng = np.random.default_rng(args.seed)
    # Trained beside the network and left out of its file: what the features should also tell of a
    # patch (its severity, contrast and JPEG strength), for the assessor that reads them.
    side_head = torch.nn.Sequential(torch.nn.Linear(FIRST + SECOND, 32), torch.nn.ReLU(), torch.nn.Linear(32, 3))
    trained = torch.nn.ModuleList([defect, side_head])

    def defect_loss():
        chosen = torch.from_numpy(rng.integers(0, len(patches), 128))
        x = patches[chosen].float().unsqueeze(1) / 255.0
        flip = rng.integers(4)
        x = torch.flip(x, [3]) if flip & 1 else x  # mirrored text keeps every target
        values = defect.values(x)
        scores = values["values"].flatten(1)
        logits = values["t"].flatten(1)
        t = text[chosen]
        target = goals[chosen]
        features = torch.cat([values["mean"], values["max"]], 1).flatten(1)
        side = torch.sigmoid(side_head(features))
        loss = F.smooth_l1_loss(scores[:, :3], target[:, :3], beta=0.02) * 3
        on_text = t == 1
        if on_text.any():
            loss = loss + F.smooth_l1_loss(scores[on_text, 3], target[on_text, 3], beta=0.02)
        loss = loss + F.smooth_l1_loss(side, extra[chosen], beta=0.02)
        return loss + 0.5 * F.cross_entropy(logits, t)

    kept = os.path.join(args.work, "defect.pt")
    if os.path.exists(kept):
        defect.load_state_dict(torch.load(kept))
        defect.eval()
        print(f"defect network taken from {kept}", flush=True)
    else:
        training.fit(trained, args.steps, 3e-3, defect_loss, 250)
        torch.save(defect.state_dict(), kept)
    figures = {"validation patches": patch_figures(defect, *validation),
               "held-out patches": patch_figures(defect, *held_out)}
    for key in ("validation patches", "held-out patches"):
        print(key, json.dumps(figures[key]), flush=True)

    # The assessor on the frozen defect network's features.
    for p in defect.parameters():
        p.requires_grad_(False)
    sets = {}
    for key, folders in (("train", args.degraded), ("validation", args.validation_degraded),
                         ("held-out", args.held_out_degraded)):
        pages = [page for folder in folders for page in read_degraded(folder)]
        sets[key] = (pages, page_features(defect, pages, workers))
    pages, inputs = sets["train"]
    qualities = torch.tensor([p[1] for p in pages], dtype=torch.float32)
    assessor = assessor_network()

    def assessor_loss():
        chosen = torch.from_numpy(rng.integers(0, len(pages), 64))
        return F.mse_loss(assessor(*[x[chosen] for x in inputs]).flatten(), qualities[chosen])

    training.fit(assessor, args.assessor_steps, 3e-3, assessor_loss, 500)
    torch.save(assessor.state_dict(), os.path.join(args.work, "assessor.pt"))
    for key in ("validation", "held-out"):
        pages, inputs = sets[key]
        quality = assess(assessor, inputs)
        severity = np.array([p[2] for p in pages])
        figures[key + " pages"] = {"pages": len(pages), "spearman": spearman(-quality, severity),
                                   "low quality right": float(((quality <= 0.71) == (severity >= 1)).mean())}
        print(key, "pages", json.dumps(figures[key + " pages"]), flush=True)

    name = os.path.join(args.work, "defect")
    neutral.write(defect, name + ".json",
                  filler={"input": "image", "channels": [0], "scale": [1 / 255.0], "delta": [0.0],
                          "size": [PATCH, PATCH]},
                  record={"class": "Image.Analysis.DefectDetector.Metaparams", "version": 1,
                          "fields": [["int32", PATCH]] +
                                    [["float32", bound] for r in (3, 0, 1, 2) for bound in RANGES[r]] +
                                    [["string8", "features1"], ["string8", "features2"],
                                     ["string8", "description"]]})
    neutral.write_probe(defect, torch.from_numpy(held_out[0][:3].astype(np.float32) / 255.0).unsqueeze(1),
                        name + ".probe")
    name = os.path.join(args.work, "assessor")
    neutral.write(assessor, name + ".json",
                  record={"class": "Image.Analysis.QualityAssessor.Metaparams", "version": 1,
                          "fields": [["int32", SIZE_MULTIPLE], ["int32", PATCH], ["int32", -1], ["int32", -1]]})
    neutral.write_probe(assessor, [x[:1] for x in sets["held-out"][1]], name + ".probe")
    with open(os.path.join(args.work, "figures.json"), "w") as out:
        json.dump(figures, out, indent=1)


if __name__ == "__main__":
    main()
