"""The networks of the passport crop's page-segmentation modes and of its post-classifier, trained on
rendered spreads (`render --kind passport`, photographed; `--kind passport-scan`, scanned) and, for the
post-classifier, on images that hold no passport too:

    /usr/bin/python3 tools/train/passport_networks.py --network NETWORK --render RENDER --work DIR \
        --photographs LIST --seed 1 [--analyse ANALYSE]

NETWORK is one of
- orientation ("PassportOrientation.cnnmodel"): four scores, class k when turning the image k quarters
  clockwise (the rotation service's sense of k × 90 degrees) makes the spread upright, page 0 above
  page 1;
- photo-segmentation and scan-segmentation ("PassportPhotoSegmentation.cnnmodel",
  "PassportScanSegmentation.cnnmodel"): on the upright spread, one detection logit and three class
  logits per 2 × 2 input pixels (the crop's segmentator takes the sigmoid of the first and the softmax
  of the others). Targets: detection, the two pages (not the cover around them); class 0, page 0;
  class 2, the band of page 1 along the fold, 6 % of the page's height deep; class 1, the rest of
  page 1. The crop's page-1 weight is class 1 + class 2 (the whole page), and its half-page height is
  the median of |p0 p2|, |p1 p2| / 0.94 and |p0 p1| / 2: with that band, the last two are both half
  the page's height;
- post-classifier ("Image.PassportCrop.PostClassifier.cnnmodel"): scores s0 (a good crop of a spread)
  and s2 (a bad crop, or no passport), a softmax over the two; s1, whose type the crop leaves without a
  meaning, is held at 0 by a fixed logit, so that the type of s0 at most 0.001 never comes out (s0 is
  then at least a half whenever s2 does not win). Its input is what the post-classifier cuts: both
  pages rectified side by side with a margin of "Offset" of the mean side (the engine's two-page cut,
  copied here), its training crops the keypoint network's own (`analyse crop-passport --mode 4`, on
  spreads and on pages, photographs and identity cards without a passport) and the true pages moved
  by known amounts. Needs --analyse.

Backgrounds come from the training photograph lists only; validation uses other seeds and the
validation lists. Writes DIR/NAME.json (+ .weights) for export-cnn and DIR/NAME.probe (an input and
the framework's output on it).
"""

import concurrent.futures
import json
import math
import os
import subprocess
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import renders
import training
from graph import Graph

HERE = os.path.dirname(os.path.abspath(__file__))
MAN_MADE = os.path.join(HERE, "photographs-man-made.txt")
VALIDATION_PHOTOGRAPHS = os.path.join(HERE, "photographs-validation.txt")
# Renders (kind, first seed, count, backgrounds: "photographs" the --photographs list, a list file,
# or None). No set shares a seed with another, nor with the held-out figures' (scripts/train's).
PHOTO_TRAIN = [("passport", 3000000, 1000, "photographs"), ("passport", 3001000, 600, MAN_MADE)]
# Scans are large: rendered a hundred to a renderer, six at once.
SCAN_TRAIN = [("passport-scan", 3100000 + 100 * i, 100, None) for i in range(6)]
PHOTO_VALIDATION = [("passport", 3200000, 100, VALIDATION_PHOTOGRAPHS)]
SCAN_VALIDATION = [("passport-scan", 3210000 + 50 * i, 50, None) for i in range(2)]
NEGATIVE_TRAIN = [("page", 3400000, 300, None), ("photo", 3410000, 300, "photographs"),
                  ("cards", 3420000, 300, "photographs")]
NEGATIVE_VALIDATION = [("page", 3450000, 30, None), ("photo", 3460000, 30, VALIDATION_PHOTOGRAPHS),
                       ("cards", 3470000, 30, VALIDATION_PHOTOGRAPHS)]

ORIENTATION_SIZE = 128
# The segmentation networks' working size (the crop's pre-processor: the longer side at most MAX_SIDE,
# both sides multiples of STEP) and their output cell.
MAX_SIDE = 320
STEP = 32
FACTOR = 2
FOLD_BAND = 0.06
# The post-classifier's input (width, height) and margin.
POST_SIZE = (128, 96)
OFFSET = 0.1
# The corners of each page, by keypoint, in the crop's corner order.
PAGES = [(0, 5, 4, 1), (1, 4, 3, 2)]


def render(args, sets, role):
    jobs = []
    for kind, seed, count, backgrounds in sets:
        listing = args.photographs if backgrounds == "photographs" else backgrounds
        name = "none" if listing is None else os.path.splitext(os.path.basename(listing))[0]
        folder = os.path.join(args.work, "renders", f"{kind}-{role}-{name}-{seed}-{count}")
        jobs.append((kind, seed, count, folder) + ((listing,) if listing else ()))
    renders.render_all(args.render, jobs, at_once=6)
    return [job[3] for job in jobs]


def truths(folder):
    with open(os.path.join(folder, "truth.json")) as stream:
        return json.load(stream)


def quarter_turns(keypoints):
    """How many quarters clockwise the spread was turned from upright: page 0's far edge (keypoint 0 to
    5) runs rightwards upright, downwards after one quarter."""
    dx, dy = keypoints[5] - keypoints[0]
    return int(round(math.atan2(dy, dx) / (math.pi / 2))) % 4


def turned_clockwise(image, points, quarters):
    """The image turned clockwise by the quarters, the points (x, y in pixels) with it."""
    for _ in range(quarters % 4):
        height = image.shape[0]
        image = np.ascontiguousarray(np.rot90(image, -1))
        points = np.stack([height - points[:, 1], points[:, 0]], axis=1)
    return image, points


def working_size(width, height):
    """The crop's pre-processor's size: the longer side at most MAX_SIDE, the sides multiples of STEP."""
    def align(length):
        return max(1, int(math.floor(length / STEP + 0.5))) * STEP

    longer = max(width, height)
    if longer <= MAX_SIDE:
        return align(width), align(height)
    scale = MAX_SIDE / longer
    return (align(width * scale), MAX_SIDE) if width < height else (MAX_SIDE, align(height * scale))


# Orientation.

def orientation_data(folders):
    images, turns = [], []
    for folder in folders:
        for truth in truths(folder):
            image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
            small = cv2.resize(image, (ORIENTATION_SIZE, ORIENTATION_SIZE), interpolation=cv2.INTER_LINEAR)
            images.append(cv2.cvtColor(small, cv2.COLOR_BGR2RGB))
            turns.append(quarter_turns(np.array(truth["keypoints"], np.float64).reshape(6, 2)))
    return torch.from_numpy(np.stack(images)).permute(0, 3, 1, 2).contiguous(), torch.tensor(turns)


def orientation_network():
    g = Graph([("image", 3)])
    x = "image"
    for i, (cin, cout) in enumerate([(3, 16), (16, 24), (24, 32), (32, 48), (48, 64)]):
        x = g.conv_bn_relu(f"c{i}", x, cin, cout, stride=2)  # 128 -> 4
    x = g.conv_bn_relu("c5", x, 64, 64)
    g.output("orientation", g.softmax("scores", g.fc("fc", x, (64, 4, 4), 4)))
    return g


def orientation_class(turns):
    """The class of spreads turned clockwise by `turns` quarters: the quarters that bring them back."""
    return (4 - turns) % 4


def train_orientation(args):
    train = render(args, PHOTO_TRAIN, "train") + render(args, SCAN_TRAIN, "train")
    validation = render(args, PHOTO_VALIDATION, "validation") + render(args, SCAN_VALIDATION, "validation")
    x, turns = orientation_data(train)
    held = [orientation_data([folder]) for folder in validation]
    print(f"training spreads: {len(x)}", flush=True)
    model = orientation_network()

    def batch_loss():
        index = torch.randint(0, len(x), (32,))
        extra = int(torch.randint(0, 4, (1,)))
        inputs = torch.rot90(x[index].float() / 255.0, -extra, dims=(2, 3))
        gain = 0.7 + 0.6 * torch.rand(len(index), 1, 1, 1)
        inputs = (inputs * gain).clamp(0, 1)
        logits = model.values(inputs)["fc"].flatten(1)
        return F.cross_entropy(logits, orientation_class(turns[index] + extra))

    def report(cycle):
        with torch.no_grad():
            for (hx, hturns), folder in zip(held, validation):
                right = []
                for extra in range(4):
                    scores = model(torch.rot90(hx.float() / 255.0, -extra, dims=(2, 3))).flatten(1)
                    right.append(float((scores.argmax(1) == orientation_class(hturns + extra)).float().mean()))
                print(f"after cycle {cycle}, {os.path.basename(folder)}: spreads right per extra quarter turn "
                      f"{', '.join(f'{r:.3f}' for r in right)}, over the four {np.mean(right):.3f}", flush=True)

    training.fit_cycles(model, args, [(1200, 3e-3)], batch_loss, "orientation", 100, after=report)
    if args.held_out:
        validation[:] = args.held_out
        held[:] = [orientation_data([folder]) for folder in args.held_out]
        report("held-out")
    filler = {"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
              "size": [ORIENTATION_SIZE, ORIENTATION_SIZE]}
    return model, filler, None, held[0][0][:1].float() / 255.0


# Page segmentation.

def cell_shares(quad, grid):
    """The share of each output cell (grid = (width, height)) that the quadrangle (input pixels)
    covers."""
    fine = 8
    canvas = np.zeros((grid[1] * fine, grid[0] * fine), np.uint8)
    points = np.round(np.asarray(quad, np.float64) / FACTOR * fine * 16).astype(np.int32)
    cv2.fillConvexPoly(canvas, points, 255, cv2.LINE_8, 4)
    return cv2.resize(canvas, grid, interpolation=cv2.INTER_AREA).astype(np.float32) / 255.0


def segmentation_sample(image, keypoints):
    """The spread at its working size, made upright, and its targets: detection and the three classes'
    shares per cell."""
    height, width = image.shape[:2]
    size = working_size(width, height)
    small = cv2.cvtColor(cv2.resize(image, size, interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2RGB)
    points = keypoints * [size[0] / width, size[1] / height]
    small, points = turned_clockwise(small, points, orientation_class(quarter_turns(keypoints)))
    grid = (small.shape[1] // FACTOR, small.shape[0] // FACTOR)
    page0 = points[list(PAGES[0])]
    page1 = points[list(PAGES[1])]
    band = np.array([page1[0], page1[1], page1[1] + FOLD_BAND * (page1[2] - page1[1]),
                     page1[0] + FOLD_BAND * (page1[3] - page1[0])])
    first = cell_shares(page0, grid)
    second = cell_shares(page1, grid)
    fold = np.minimum(cell_shares(band, grid), second)
    target = np.stack([np.clip(first + second, 0, 1), first, second - fold, fold])
    return small, target


def segmentation_data(folders):
    samples = []
    for folder in folders:
        for truth in truths(folder):
            image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
            samples.append(segmentation_sample(image, np.array(truth["keypoints"], np.float64).reshape(6, 2)))
    return samples


def segmentation_network():
    g = Graph([("image", 3)])
    c1 = g.conv_bn_relu("c1", "image", 3, 8, stride=2)  # 1/2
    c2 = g.conv_bn_relu("c2b", g.conv_bn_relu("c2", c1, 8, 16, stride=2), 16, 16)  # 1/4
    c3 = g.conv_bn_relu("c3b", g.conv_bn_relu("c3", c2, 16, 32, stride=2), 32, 32)  # 1/8
    c4 = g.conv_bn_relu("c4b", g.conv_bn_relu("c4", c3, 32, 48, stride=2), 48, 48)  # 1/16
    c5 = g.conv_bn_relu("c5b", g.conv_bn_relu("c5", c4, 48, 64, stride=2), 64, 64, dilation=2)  # 1/32

    def up(name, src, lateral, cin, cout):
        return g.conv_bn_relu(name, g.concat(name + "_in", [g.upsample(name + "_up", src, 2, "bilinear"), lateral]),
                              cin, cout)

    d4 = up("d4", c5, c4, 64 + 48, 48)
    d3 = up("d3", d4, c3, 48 + 32, 32)
    d2 = up("d2", d3, c2, 32 + 16, 16)
    d1 = g.concat("d1_in", [g.upsample("d1_up", d2, 2, "bilinear"), c1])
    d1 = g.conv_bn_relu("d1", d1, 16 + 8, 16, k=1)
    g.output("pages", g.conv("score", d1, 16, 4, 1))
    return g


def padded_batch(samples, index):
    """Images, targets and the valid cells of the samples, padded to the batch's largest size."""
    height = max(samples[i][0].shape[0] for i in index)
    width = max(samples[i][0].shape[1] for i in index)
    images = torch.zeros(len(index), 3, height, width)
    targets = torch.zeros(len(index), 4, height // FACTOR, width // FACTOR)
    valid = torch.zeros(len(index), height // FACTOR, width // FACTOR)
    for k, i in enumerate(index):
        image, target = samples[i]
        h, w = image.shape[:2]
        images[k, :, :h, :w] = torch.from_numpy(image).permute(2, 0, 1).float() / 255.0
        targets[k, :, :h // FACTOR, :w // FACTOR] = torch.from_numpy(target)
        valid[k, :h // FACTOR, :w // FACTOR] = 1
    return images, targets, valid


def segmentation_loss(logits, targets, valid):
    detection = F.binary_cross_entropy_with_logits(logits[:, 0], targets[:, 0], reduction="none")
    detection = (detection * valid).sum() / valid.sum()
    weight = targets[:, 0] * valid
    classes = -(targets[:, 1:] / targets[:, 0:1].clamp(min=1e-6) * F.log_softmax(logits[:, 1:], dim=1)).sum(1)
    return detection + (classes * weight).sum() / weight.sum().clamp(min=1)


def page_iou(logits, targets, valid):
    """Per page, the IoU of the cells the network gives that page (detection above a half, the page's
    weight the larger) with the true ones."""
    detection = torch.sigmoid(logits[:, 0]) > 0.5
    classes = torch.softmax(logits[:, 1:], dim=1)
    first = detection & (classes[:, 0] > classes[:, 1] + classes[:, 2]) & (valid > 0)
    second = detection & ~first & (valid > 0)
    ious = []
    for found, truth in ((first, targets[:, 1] > 0.5), (second, targets[:, 2] + targets[:, 3] > 0.5)):
        ious.append(float((found & truth).sum()) / max(1.0, float((found | truth).sum())))
    return ious


def train_segmentation(args, scans):
    train = render(args, SCAN_TRAIN if scans else PHOTO_TRAIN, "train")
    validation = render(args, SCAN_VALIDATION if scans else PHOTO_VALIDATION, "validation")
    samples = segmentation_data(train)
    held = segmentation_data(validation)
    print(f"training spreads: {len(samples)}", flush=True)
    model = segmentation_network()

    def batch_loss():
        index = torch.randint(0, len(samples), (12,)).tolist()
        images, targets, valid = padded_batch(samples, index)
        gain = 0.75 + 0.5 * torch.rand(len(index), 3, 1, 1)
        images = (images * gain).clamp(0, 1)
        return segmentation_loss(model.values(images)["score"], targets, valid)

    def report(cycle, label="validation"):
        with torch.no_grad():
            ious = [page_iou(model(images), targets, valid)
                    for images, targets, valid in (padded_batch(held, [i]) for i in range(len(held)))]
        print(f"after cycle {cycle}: {label} page IoU, page 0 {np.mean([i[0] for i in ious]):.3f}, "
              f"page 1 {np.mean([i[1] for i in ious]):.3f}", flush=True)

    training.fit_cycles(model, args, [(1200 if scans else 1500, 3e-3)], batch_loss,
                        "scan-segmentation" if scans else "photo-segmentation", 100, after=report)
    for folder in args.held_out:
        held[:] = segmentation_data([folder])
        report(1, os.path.basename(folder))
    filler = {"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
              "size": [0, 0]}
    metaparams = {"MaxImageSide": MAX_SIDE, "ImageSideStep": STEP, "OutputToInputFactor": FACTOR}
    probe = padded_batch(held, [0])[0]
    return model, filler, metaparams, probe


# Post-classifier.

def side(length):
    return max(1, int(math.floor(length + 0.5)))


def margin_for(pages_size, fraction):
    """The engine's two-page cut: the margin m with m = round((w + 2m + h + 2m) f / 2)."""
    sides = pages_size[0] + pages_size[1]
    margin = 0
    while margin != int(math.floor((sides + 4.0 * margin) * fraction / 2 + 0.5)):
        margin += 1
    return margin


def two_page_cut(image, pages, offset=OFFSET):
    """Both pages rectified side by side on white with the margin, as the engine's two-page cut makes
    them (pages at the aspect of the square root of 2, as tall as the taller page's mean side), or None
    where that cut declines them (a page not convex or reaching out of the image)."""
    height_px, width_px = image.shape[:2]
    for page in pages:
        cross = [np.cross(page[(i + 1) % 4] - page[i], page[(i + 2) % 4] - page[(i + 1) % 4]) for i in range(4)]
        if not (all(c > 1e-9 for c in cross) or all(c < -1e-9 for c in cross)):
            return None
        if (page < 0).any() or (page[:, 0] > width_px).any() or (page[:, 1] > height_px).any():
            return None
    height = max(side((np.linalg.norm(p[0] - p[3]) + np.linalg.norm(p[1] - p[2])) / 2) for p in pages)
    width = side(height / math.sqrt(2))
    margin = margin_for((2 * width, height), offset)
    spread = np.full((height + 2 * margin, 2 * width + 2 * margin, 3), 255, np.uint8)
    to = np.float32([[0, 0], [width, 0], [width, height], [0, height]])
    centres = np.array([[1, 0, -0.5], [0, 1, -0.5], [0, 0, 1]])
    corners = np.array([[1, 0, 0.5], [0, 1, 0.5], [0, 0, 1]])
    for k, page in enumerate(pages):
        matrix = centres @ cv2.getPerspectiveTransform(np.float32(page), to) @ corners
        warped = cv2.warpPerspective(image, matrix, (width, height), flags=cv2.INTER_LINEAR,
                                     borderMode=cv2.BORDER_CONSTANT, borderValue=(255, 255, 255))
        spread[margin:margin + height, margin + k * width:margin + (k + 1) * width] = warped
    return spread


def crop_order(pages):
    """The keypoint crop's corner order (2 x 4 x 2) back from the host tool's, which gives each page
    clockwise from its corner nearest the image's top left: the pages share page 0's corners 3 and 2
    as page 1's corners 0 and 1, and page 0's edge from its corner 2 to its corner 3 is that shared
    one, clockwise."""
    first, second = ([tuple(corner) for corner in page] for page in pages)
    shared = [i for i, corner in enumerate(first) if corner in second]
    if len(shared) != 2:
        return None
    last = next(i for i in shared if (i + 1) % 4 not in shared)
    page0 = [first[(last + 1 + k) % 4] for k in range(4)]
    start = second.index(page0[3])
    return np.array([page0, [second[(start + k) % 4] for k in range(4)]], np.float64)


def keypoint_crops(analyse, patterns, images):
    """The keypoint crop's pages (2 x 4 x 2, in the crop's corner order) of each image, or None where
    it fell back."""
    def crop(path):
        command = [analyse] + (["--patterns", patterns] if patterns else []) + \
            ["crop-passport", "--mode", "4", path]
        pages = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)["pages"]
        if any(page["confidence"] == 0 for page in pages):
            return None
        return crop_order([page["corners"] for page in pages])
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(crop, images))


def corner_error(pages, keypoints):
    """The largest distance of a corner from its true place, in shares of its page's diagonal."""
    worst = 0.0
    for page, corners in zip(pages, PAGES):
        truth = keypoints[list(corners)]
        diagonal = np.linalg.norm(truth[0] - truth[2])
        worst = max(worst, float(np.linalg.norm(page - truth, axis=1).max() / diagonal))
    return worst


# The spreads of a folder that the keypoint crop is run on (each process takes a while).
KEYPOINT_CROPS = 250
# A crop within GOOD of the page diagonal at every corner is a spread found; beyond BAD, none.
GOOD = 0.05
BAD = 0.12


def post_input(image, pages):
    cut = two_page_cut(image, pages)
    if cut is None:
        return None
    return cv2.cvtColor(cv2.resize(cut, POST_SIZE, interpolation=cv2.INTER_LINEAR), cv2.COLOR_BGR2RGB)


def post_data(args, spread_folders, negative_folders, rng):
    """Inputs and labels (0 a spread found, 1 none): the keypoint crop on every image, and on spreads
    also the true pages moved by small and by large amounts."""
    inputs, labels = [], []
    for folder in spread_folders + negative_folders:
        spread = folder in spread_folders
        listed = truths(folder)[:KEYPOINT_CROPS if spread else None]
        paths = [os.path.join(folder, t["image"]) for t in listed]
        crops = keypoint_crops(args.analyse, args.patterns, paths)
        for truth, path, pages in zip(listed, paths, crops):
            image = cv2.imread(path, cv2.IMREAD_COLOR)
            candidates = []
            if pages is not None:
                candidates.append(pages)
            if spread:
                keypoints = np.array(truth["keypoints"], np.float64).reshape(6, 2)
                diagonal = np.linalg.norm(keypoints[0] - keypoints[2]) / 2
                for amount in (0.015, 0.15, 0.3):
                    moved = keypoints + rng.normal(0, amount * diagonal / 2, keypoints.shape)
                    candidates.append(np.array([moved[list(c)] for c in PAGES]))
            for pages in candidates:
                if spread:
                    error = corner_error(pages, keypoints)
                    if GOOD < error < BAD:
                        continue
                    label = 0 if error <= GOOD else 1
                else:
                    label = 1
                cut = post_input(image, pages)
                if cut is not None:
                    inputs.append(cut)
                    labels.append(label)
    return torch.from_numpy(np.stack(inputs)).permute(0, 3, 1, 2).contiguous(), torch.tensor(labels)


def post_network():
    g = Graph([("image", 3)])
    x = "image"
    for i, (cin, cout) in enumerate([(3, 16), (16, 24), (24, 32), (32, 48), (48, 64)]):
        x = g.conv_bn_relu(f"c{i}", x, cin, cout, stride=2)  # 128 x 96 -> 4 x 3
    x = g.conv_bn_relu("c5", x, 64, 64)
    logits = g.fc("fc", x, (64, 3, 4), 3)
    g.output("scores", g.softmax("softmax", logits))
    with torch.no_grad():
        fc = g.layers["fc"]
        fc.weight[1].zero_()
        fc.bias[1] = -30.0
    # The undefined type's logit stays where it is.
    fc.weight.register_hook(lambda grad: torch.cat([grad[:1], torch.zeros_like(grad[1:2]), grad[2:]]))
    fc.bias.register_hook(lambda grad: torch.cat([grad[:1], torch.zeros_like(grad[1:2]), grad[2:]]))
    return g


def train_post(args):
    rng = np.random.default_rng(args.seed)
    spreads = render(args, PHOTO_TRAIN, "train") + render(args, SCAN_TRAIN[:3], "train")
    negatives = render(args, NEGATIVE_TRAIN, "train")
    x, y = post_data(args, spreads, negatives, rng)
    held_x, held_y = post_data(args, render(args, PHOTO_VALIDATION + SCAN_VALIDATION, "validation"),
                               render(args, NEGATIVE_VALIDATION, "validation"), rng)
    print(f"training crops: {len(x)}, of them spreads found {int((y == 0).sum())}", flush=True)
    model = post_network()
    # Both labels weigh the same.
    weights = torch.tensor([len(y) / max(1, int((y == 0).sum())), len(y) / max(1, int((y == 1).sum()))])

    def batch_loss():
        index = torch.randint(0, len(x), (32,))
        inputs = x[index].float() / 255.0
        inputs = (inputs * (0.75 + 0.5 * torch.rand(len(index), 3, 1, 1))).clamp(0, 1)
        logits = model.values(inputs)["fc"].flatten(1)
        classes = y[index] * 2  # labels 0 and 1 are the scores s0 and s2
        return F.cross_entropy(logits, classes, weight=torch.tensor([weights[0], 1.0, weights[1]]))

    def report(cycle):
        with torch.no_grad():
            scores = torch.cat([model(part.float() / 255.0).flatten(1) for part in held_x.split(100)])
        rejected = scores[:, 2] > scores[:, :2].max(1).values
        print(f"after cycle {cycle}: validation crops of spreads found accepted "
              f"{float((~rejected[held_y == 0]).float().mean()):.3f}, others rejected "
              f"{float(rejected[held_y == 1].float().mean()):.3f}", flush=True)

    training.fit_cycles(model, args, [(1500, 3e-3)], batch_loss, "post-classifier", 100, after=report)
    filler = {"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
              "size": list(POST_SIZE)}
    return model, filler, {"Offset": OFFSET}, held_x[:1].float() / 255.0


def main():
    parser = training.arguments(steps=None, threads=2)
    parser.add_argument("--network", required=True,
                        choices=["orientation", "photo-segmentation", "scan-segmentation", "post-classifier"])
    parser.add_argument("--analyse", help="the host tool, for the post-classifier's keypoint crops")
    parser.add_argument("--patterns", help="a patterns folder the host tool searches first")
    parser.add_argument("--render-only", action="store_true", help="render every set and stop")
    parser.add_argument("--held-out", nargs="*", default=[],
                        help="folders of held-out spreads the network's own figures are printed on")
    args = parser.parse_args()
    training.start(args)
    started = time.time()
    if args.render_only:
        for sets in (PHOTO_TRAIN, SCAN_TRAIN, NEGATIVE_TRAIN):
            render(args, sets, "train")
        for sets in (PHOTO_VALIDATION, SCAN_VALIDATION, NEGATIVE_VALIDATION):
            render(args, sets, "validation")
        print(f"rendering took {time.time() - started:.0f} s", flush=True)
        return
    if args.network == "orientation":
        model, filler, metaparams, probe = train_orientation(args)
    elif args.network == "post-classifier":
        model, filler, metaparams, probe = train_post(args)
    else:
        model, filler, metaparams, probe = train_segmentation(args, args.network == "scan-segmentation")
    name = os.path.join(args.work, "passport-" + args.network)
    neutral.write(model, name + ".json", filler=filler, metaparams=metaparams)
    neutral.write_probe(model, probe, name + ".probe")


if __name__ == "__main__":
    main()
