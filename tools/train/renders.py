"""Data sets read from the renderer's output (tools/render): images, glyph quadrangles and the
targets the networks learn."""

import json
import os
import subprocess

import cv2
import numpy as np


def rendered(folder):
    """Whether the folder holds a renderer's whole output: it writes truth.json as it goes and closes
    its list last."""
    path = os.path.join(folder, "truth.json")
    if not os.path.exists(path):
        return False
    with open(path, "rb") as stream:
        stream.seek(max(0, os.path.getsize(path) - 4))
        return stream.read().rstrip().endswith(b"]")


def render_all(render_program, jobs, photographs=None, at_once=None):
    """Runs the renderer on every (kind, first seed, count, folder[, photographs]) at once (at most
    at_once of them when given), but for folders that hold its output already. A job's own
    photographs list comes before the common one."""
    waiting = [job for job in jobs if not rendered(job[3])]
    running = []
    while waiting or running:
        while waiting and (at_once is None or len(running) < at_once):
            kind, seed, count, folder, *own = waiting.pop(0)
            command = [render_program, "--seed", str(seed), "--count", str(count), "--kind", kind]
            listing = own[0] if own else photographs
            if listing:
                command += ["--photographs", listing]
            running.append(subprocess.Popen(command + [folder]))
        if running.pop(0).wait() != 0:
            raise RuntimeError("the renderer failed")


def samples(folder):
    """(gray image, ground truth) of every image of the folder, in the renderer's order."""
    with open(os.path.join(folder, "truth.json")) as stream:
        truths = json.load(stream)
    for truth in truths:
        image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_GRAYSCALE)
        yield image, truth


def padded(image, side):
    """The gray image at the top left of a canvas at least side x side, filled with its median."""
    height, width = image.shape
    canvas = np.full((max(height, side), max(width, side)), int(np.median(image)), np.uint8)
    canvas[:height, :width] = image
    return canvas


def text_target(truth, height, width, factor):
    """The text / not-text target at 1/factor of the image: pixels whose cell lies at least half in
    some glyph's quadrangle. The C++ tests compute the same (SegmentationTarget)."""
    full = np.zeros((height, width), np.uint8)
    for glyph in truth["glyphs"]:
        quad = np.round(np.array(glyph["quad"], np.float64).reshape(4, 2)).astype(np.int32)
        cv2.fillConvexPoly(full, quad, 255)
    small = cv2.resize(full, (width // factor, height // factor), interpolation=cv2.INTER_AREA)
    return (small >= 128).astype(np.float32)


def f_measure(predicted, target):
    """Pixel F-measure of two boolean maps."""
    true_positive = float(np.logical_and(predicted, target).sum())
    precision = true_positive / max(1.0, float(predicted.sum()))
    recall = true_positive / max(1.0, float(target.sum()))
    return 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)


def clockwise_from_top_left(corners):
    """The corners in the order the host tool gives every quadrangle: clockwise as seen on the image
    (y down), from the corner of the least x + y (the upper one of a tie)."""
    corners = [tuple(map(float, c)) for c in corners]
    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(corners, corners[1:] + corners[:1]))
    if area < 0:
        corners.reverse()
    start = min(range(len(corners)), key=lambda i: (corners[i][0] + corners[i][1], corners[i][1]))
    return corners[start:] + corners[:start]


def quad_iou(first, second):
    """Intersection over union of two convex quadrangles (4 x 2 arrays)."""
    area, _ = cv2.intersectConvexConvex(np.float32(first), np.float32(second))
    union = cv2.contourArea(np.float32(first)) + cv2.contourArea(np.float32(second)) - area
    return area / union if union > 0 else 0.0


def word_matches(truth, boxes):
    """(words, found, words matched, found matched) for the found quadrangles of one image: a match
    is an IoU of at least one half with a word's quadrangle."""
    words = [np.array(w["quad"], np.float32).reshape(4, 2) for w in truth["words"]]
    if not boxes or not words:
        return len(words), len(boxes), 0, 0
    ious = np.array([[quad_iou(w, b) for b in boxes] for w in words])
    return len(words), len(boxes), int((ious.max(axis=1) >= 0.5).sum()), int((ious.max(axis=0) >= 0.5).sum())


def recall_precision(counts):
    """Word recall and precision from the summed counts of word_matches."""
    words, found, matched_words, matched_found = (sum(c[i] for c in counts) for i in range(4))
    return matched_words / max(words, 1), matched_found / max(found, 1)
