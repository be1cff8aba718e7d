"""Synthetic photographs of corpus pages: each page on a background photograph, seen by a phone
(perspective of the plane turned by up to 30 degrees, any turn in its plane on top of a quarter
turn), under uneven light and a shadow, defocused or moved, with sensor noise, saved as JPEG of
quality 50 to 95. The boxes go through the same projection and are written as quadrangles.

    /usr/bin/python3 tools/corpus/photographs.py --corpus DIR --out DIR [--seed 1] [--jobs 4]

Pages of each set lie on the photographs of that set's list (training: tools/train/photographs.txt,
validation: photographs-validation.txt, held-out: photographs-held-out.txt); each page's draws
depend on the seed and its name only, so the same inputs give the same bytes.
"""

import argparse
import json
import math
import multiprocessing
import os
import sys
import zlib

import cv2
import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LISTS = {"training": "photographs.txt", "validation": "photographs-validation.txt",
         "held-out": "photographs-held-out.txt"}
SOURCE_DPI = 200
FRAME = (1600, 1200)  # the longer and the shorter side


def listed(path):
    with open(path) as stream:
        return [line.strip() for line in stream if line.strip() and not line.startswith("#")]


def projection(width, height, rng):
    """The homography of a page of this size turned in 3-D by a phone's tilt, turned in its plane
    and by a quarter; (homography, quarter turns counter-clockwise, in-plane degrees)."""
    quarter = int(rng.integers(4))
    angle = float(rng.normal(0, 4)) if rng.random() < 0.7 else float(rng.uniform(-45, 45))
    tilt = math.radians(float(rng.uniform(0, 30)))
    direction = float(rng.uniform(0, 2 * math.pi))
    roll = math.radians(quarter * 90 - angle)
    # Plane points centred on the page, turned about an axis in the plane, then about the view axis.
    axis = np.array([math.cos(direction), math.sin(direction), 0.0])
    tilt_matrix, _ = cv2.Rodrigues(axis * tilt)
    roll_matrix = np.array([[math.cos(roll), math.sin(roll), 0], [-math.sin(roll), math.cos(roll), 0], [0, 0, 1]])
    rotation = roll_matrix @ tilt_matrix
    focal = 1.2 * max(width, height)
    distance = 1.6 * max(width, height)
    centred = np.array([[1, 0, -width / 2], [0, 1, -height / 2], [0, 0, 0]], float)
    # x_camera = R (X, Y, 0) + (0, 0, distance); pixel = K x_camera.
    to_camera = rotation @ centred + np.array([[0, 0, 0], [0, 0, 0], [0, 0, distance]])
    camera = np.array([[focal, 0, 0], [0, focal, 0], [0, 0, 1]])
    return camera @ to_camera, quarter, angle


def fitted(homography, width, height, frame, rng):
    """The homography moved and scaled so that the page fills 55 to 90 % of the frame's shorter
    side, wholly inside it."""
    corners = cv2.perspectiveTransform(np.float32([[[0, 0], [width, 0], [width, height], [0, height]]]),
                                       homography)[0]
    low, high = corners.min(axis=0), corners.max(axis=0)
    scale = float(rng.uniform(0.55, 0.9)) * min(frame[0] / (high[0] - low[0]), frame[1] / (high[1] - low[1]))
    size = (high - low) * scale
    offset = [float(rng.uniform(0, frame[i] - size[i])) for i in range(2)]
    move = np.array([[scale, 0, offset[0] - low[0] * scale], [0, scale, offset[1] - low[1] * scale], [0, 0, 1]])
    return move @ homography


def background(photograph, frame, rng):
    image = cv2.imread(photograph, cv2.IMREAD_COLOR)
    if image is None:
        raise OSError(f"cannot read the photograph {photograph}")
    zoom = max(frame[0] / image.shape[1], frame[1] / image.shape[0]) * float(rng.uniform(1.0, 1.6))
    image = cv2.resize(image, None, fx=zoom, fy=zoom, interpolation=cv2.INTER_LINEAR)
    x = int(rng.integers(image.shape[1] - frame[0] + 1))
    y = int(rng.integers(image.shape[0] - frame[1] + 1))
    return image[y:y + frame[1], x:x + frame[0]].astype(np.float32)


def light(shape, rng):
    """Uneven light: a gradient and a vignette, and a soft-edged shadow across part of the frame."""
    height, width = shape
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float32)
    direction = rng.uniform(0, 2 * math.pi)
    gradient = ((xs / width - 0.5) * math.cos(direction) + (ys / height - 0.5) * math.sin(direction))
    field = 1.0 + float(rng.uniform(0.1, 0.5)) * gradient
    radius = ((xs / width - 0.5) ** 2 + (ys / height - 0.5) ** 2)
    field *= 1.0 - float(rng.uniform(0, 0.5)) * radius
    if rng.random() < 0.6:
        a = rng.uniform(0, width), rng.uniform(0, height)
        angle = rng.uniform(0, math.pi)
        side = (xs - a[0]) * math.sin(angle) - (ys - a[1]) * math.cos(angle)
        softness = float(rng.uniform(5, 60))
        field *= 1.0 - float(rng.uniform(0.2, 0.5)) / (1.0 + np.exp(np.clip(-side / softness, -60, 60)))
    field *= float(rng.uniform(0.75, 1.1))
    return field[:, :, None]


def blurred(image, rng):
    kind = rng.random()
    if kind < 0.4:
        sigma = float(rng.uniform(0.5, 2.2))
        return cv2.GaussianBlur(image, (0, 0), sigma)
    if kind < 0.7:
        length = int(rng.integers(3, 12))
        kernel = np.zeros((length, length), np.float32)
        angle = rng.uniform(0, math.pi)
        centre = (length - 1) / 2
        cv2.line(kernel, (int(round(centre - centre * math.cos(angle))), int(round(centre - centre * math.sin(angle)))),
                 (int(round(centre + centre * math.cos(angle))), int(round(centre + centre * math.sin(angle)))), 1.0, 1)
        return cv2.filter2D(image, -1, kernel / kernel.sum())
    return image


def transformed(quads, homography):
    if not quads:
        return []
    points = cv2.perspectiveTransform(np.float32(quads).reshape(1, -1, 2), homography)[0].reshape(-1, 4, 2)
    return [[[round(float(x), 2), round(float(y), 2)] for x, y in quad] for quad in points]


def photograph(job):
    """Writes one page's photograph and its ground truth; returns the ground truth."""
    corpus, out, set_name, document, stem, photographs, seed = job
    with open(os.path.join(corpus, set_name, document, stem + ".json"), encoding="utf-8") as stream:
        truth = json.load(stream)
    name = f"{document}-{stem.split('-')[0]}"
    rng = np.random.default_rng([seed, zlib.crc32(name.encode())])
    page = cv2.imread(os.path.join(corpus, set_name, document, truth["image"]), cv2.IMREAD_COLOR)
    height, width = page.shape[:2]
    homography, quarter, angle = projection(width, height, rng)
    frame = FRAME if quarter % 2 == 1 and height > width or quarter % 2 == 0 and width > height else FRAME[::-1]
    homography = fitted(homography, width, height, frame, rng)
    scene = background(photographs[int(rng.integers(len(photographs)))], frame, rng)
    warped = cv2.warpPerspective(page, homography, frame, flags=cv2.INTER_LINEAR)
    mask = cv2.warpPerspective(np.ones((height, width), np.float32), homography, frame, flags=cv2.INTER_LINEAR)
    scene = scene * (1 - mask[:, :, None]) + warped.astype(np.float32) * mask[:, :, None]
    scene = blurred(scene * light(scene.shape[:2], rng), rng)
    scene += rng.normal(0, float(rng.uniform(1, 7)), scene.shape).astype(np.float32)
    quality = int(rng.integers(50, 96))
    encoded = cv2.imencode(".jpg", np.clip(scene, 0, 255).round().astype(np.uint8), [cv2.IMWRITE_JPEG_QUALITY, quality])[1]
    os.makedirs(os.path.join(out, set_name), exist_ok=True)
    with open(os.path.join(out, set_name, name + ".jpg"), "wb") as stream:
        stream.write(encoded.tobytes())
    result = {"image": name + ".jpg", "mask": "", "width": frame[0], "height": frame[1], "glyphs": [],
              "words": [dict(w, quad=q) for w, q in zip(truth["words"], transformed([w["quad"] for w in truth["words"]], homography))],
              "lines": [dict(l, quad=q) for l, q in zip(truth["lines"], transformed([l["quad"] for l in truth["lines"]], homography))],
              "blocks": [dict(b, quad=q) for b, q in zip(truth["blocks"], transformed([b["quad"] for b in truth["blocks"]], homography))],
              "page_quad": transformed([[[0, 0], [width, 0], [width, height], [0, height]]], homography)[0],
              "quarter_turn": quarter, "angle": round(angle, 3), "jpeg_quality": quality,
              "source": os.path.join(set_name, document, truth["image"])}
    for key in ("document", "page", "language", "set"):
        result[key] = truth[key]
    with open(os.path.join(out, set_name, name + ".json"), "w", encoding="utf-8") as stream:
        json.dump(result, stream, ensure_ascii=False)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", required=True, help="the folder corpus.py built")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    jobs = []
    for set_name, listing in LISTS.items():
        folder = os.path.join(args.corpus, set_name)
        if not os.path.isdir(folder):
            continue
        photographs = listed(os.path.join(ROOT, "tools", "train", listing))
        for document in sorted(os.listdir(folder)):
            if not os.path.isdir(os.path.join(folder, document)):
                continue
            for stem in sorted(f[:-5] for f in os.listdir(os.path.join(folder, document))
                               if f.endswith(f"-{SOURCE_DPI}-colour.json")):
                jobs.append((args.corpus, args.out, set_name, document, stem, photographs, args.seed))
    if not jobs:
        print(f"photographs: no {SOURCE_DPI}-dpi colour pages in {args.corpus}", file=sys.stderr)
        sys.exit(1)
    cv2.setNumThreads(1)
    truths = {}
    with multiprocessing.Pool(args.jobs) as pool:
        for job, truth in zip(jobs, pool.imap(photograph, jobs)):
            truths.setdefault(job[2], []).append(truth)
    for set_name, listing in truths.items():
        with open(os.path.join(args.out, set_name, "truth.json"), "w", encoding="utf-8") as stream:
            json.dump(listing, stream, ensure_ascii=False)
        print(f"photographs: {len(listing)} {set_name} pages")


if __name__ == "__main__":
    main()
