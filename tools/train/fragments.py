"""Pieces of rendered text lines as the orientation detector cuts them: a stretch of a line a few to
fifteen thicknesses long, grown across the line at both sides, rectified upright, then turned. The
C++ tests cut their held-out pieces the same way (FragmentOrientationTests)."""

import cv2
import numpy as np

SIDE = 64  # the network's input side


def _length(a, b):
    return float(np.hypot(*(b - a)))


def line_pieces(image, truth, rng, per_line):
    """Up to per_line upright pieces of every line of the sample at least 6 pixels thick."""
    pieces = []
    for line in truth["lines"]:
        q = np.array(line["quad"], np.float64).reshape(4, 2)  # corners clockwise from the top left
        thickness = (_length(q[3], q[0]) + _length(q[2], q[1])) / 2
        length = (_length(q[0], q[1]) + _length(q[3], q[2])) / 2
        if thickness < 6 or length < 2 * thickness:
            continue
        for _ in range(per_line):
            share = min(1.0, rng.uniform(3, 15) * thickness / length)
            start = rng.uniform(0, 1 - share)
            t = np.array([start, start + share])
            top = q[0] + np.outer(t, q[1] - q[0])
            bottom = q[3] + np.outer(t, q[2] - q[3])
            grow = rng.uniform(0.05, 0.25)
            across = top - bottom
            corners = np.array([top[0] + grow * across[0], top[1] + grow * across[1],
                                bottom[1] - grow * across[1], bottom[0] - grow * across[0]])
            corners += rng.normal(0, 0.04 * thickness, corners.shape)
            width = max(4, int(round((_length(corners[0], corners[1]) + _length(corners[3], corners[2])) / 2)))
            height = max(4, int(round((_length(corners[0], corners[3]) + _length(corners[1], corners[2])) / 2)))
            target = np.array([[0, 0], [width, 0], [width, height], [0, height]], np.float32)
            matrix = cv2.getPerspectiveTransform(corners.astype(np.float32), target)
            pieces.append(cv2.warpPerspective(image, matrix, (width, height), flags=cv2.INTER_LINEAR,
                                              borderMode=cv2.BORDER_REPLICATE))
    return pieces


def turned(piece, label):
    """The piece as class `label` shows it."""
    if label == 0:
        return piece
    if label == 1:
        return cv2.rotate(piece, cv2.ROTATE_180)
    if label == 2:
        return cv2.rotate(piece, cv2.ROTATE_90_COUNTERCLOCKWISE)
    return cv2.rotate(piece, cv2.ROTATE_90_CLOCKWISE)


def network_input(piece):
    """What the network's image filler makes of the piece (before scaling to [0, 1])."""
    return cv2.resize(piece, (SIDE, SIDE), interpolation=cv2.INTER_LINEAR)
