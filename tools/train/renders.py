"""Data sets read from the renderer's output (tools/render): images, glyph quadrangles and the
targets the networks learn."""

import argparse
import json
import os
import subprocess

import cv2
import numpy as np


def training_arguments(steps, threads):
    """The command line every training program shares; callers may add their own options."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True, help="the renderer program")
    parser.add_argument("--work", required=True, help="folder of renders and results")
    parser.add_argument("--photographs", help="list of background photographs")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--steps", type=int, default=steps)
    parser.add_argument("--threads", type=int, default=threads)
    return parser


def render_all(render_program, jobs, photographs=None):
    """Runs the renderer on every (kind, first seed, count, folder) at once, but for folders that
    hold its output already."""
    running = []
    for kind, seed, count, folder in jobs:
        if os.path.exists(os.path.join(folder, "truth.json")):
            continue
        command = [render_program, "--seed", str(seed), "--count", str(count), "--kind", kind]
        if photographs:
            command += ["--photographs", photographs]
        running.append(subprocess.Popen(command + [folder]))
    for process in running:
        if process.wait() != 0:
            raise RuntimeError("the renderer failed")


def samples(folder):
    """(gray image, ground truth) of every image of the folder, in the renderer's order."""
    with open(os.path.join(folder, "truth.json")) as stream:
        truths = json.load(stream)
    for truth in truths:
        image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_GRAYSCALE)
        yield image, truth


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
