"""The CNN quality road's held-out figures: on folders of degraded pages (tools/quality's `quality
degrade`, each page with its severity 0 clean ... 3 unreadable), the Spearman rank correlation with
the severity of the CNN quality and of the page estimator's quality (both through the host tool's
`quality --cnn`, so through the module), of the variance of the Laplacian and of OpenCV's BRISQUE
score with the model files of Debian's opencv-data. Every score is turned so that a higher one means
a worse page before ranking (1 - quality, minus the variance, BRISQUE as it is).

    /usr/bin/python3 tools/train/quality_figures.py --analyse build/default/bin/analyse \
        [--patterns DIR] DEGRADED_DIR...
"""

import argparse
import json
import multiprocessing
import os
import subprocess

os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import cv2
import numpy as np

BRISQUE_MODEL = "/usr/share/opencv4/quality/brisque_model_live.yml"
BRISQUE_RANGE = "/usr/share/opencv4/quality/brisque_range_live.yml"
# The CNN quality at or below it is low.
LOW_QUALITY = 0.71


def spearman(a, b):
    """Spearman's rank correlation, ties taking their mean rank."""
    def ranks(x):
        x = np.asarray(x, np.float64)
        order = np.argsort(x, kind="stable")
        r = np.empty(len(x))
        i = 0
        while i < len(x):
            j = i
            while j + 1 < len(x) and x[order[j + 1]] == x[order[i]]:
                j += 1
            r[order[i:j + 1]] = (i + j) / 2
            i = j + 1
        return r
    return float(np.corrcoef(ranks(a), ranks(b))[0, 1])


def classical(path):
    cv2.setNumThreads(1)
    gray = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    laplacian = float(cv2.Laplacian(gray, cv2.CV_64F).var())
    brisque = float(cv2.quality.QualityBRISQUE_compute(gray, BRISQUE_MODEL, BRISQUE_RANGE)[0])
    return laplacian, brisque


def assessed(job):
    """The host tool's page and CNN quality of each image of the chunk."""
    analyse, patterns, images = job
    command = [analyse] + (["--patterns", patterns] if patterns else []) + ["quality", "--cnn"] + images
    lines = subprocess.run(command, check=True, capture_output=True, text=True,
                           env=dict(os.environ, OMP_NUM_THREADS="1")).stdout.splitlines()
    results = [json.loads(line) for line in lines]
    return [(r["quality"], r["cnn"]["quality"]) for r in results]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True)
    parser.add_argument("--patterns")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    rows = []
    all_scores = []
    for folder in args.folders:
        with open(os.path.join(folder, "degradations.json")) as stream:
            pages = json.load(stream)["pages"]
        images = [os.path.join(folder, p["image"]) for p in pages]
        chunks = [images[i:i + 8] for i in range(0, len(images), 8)]
        with multiprocessing.Pool(args.threads) as pool:
            tool = [q for part in pool.map(assessed, [(args.analyse, args.patterns, c) for c in chunks]) for q in part]
            others = pool.map(classical, images)
        severity = np.array([p["severity"] for p in pages])
        scores = {"CNN quality": 1 - np.array([q[1] for q in tool]),
                  "page estimator": 1 - np.array([q[0] for q in tool]),
                  "variance of the Laplacian": -np.array([o[0] for o in others]),
                  "BRISQUE": np.array([o[1] for o in others])}
        cnn = np.array([q[1] for q in tool])
        rows.append((folder, len(pages), {k: spearman(v, severity) for k, v in scores.items()},
                     float(((cnn <= LOW_QUALITY) == (severity >= 1)).mean())))
        all_scores.append((severity, scores, cnn))
    severity = np.concatenate([s[0] for s in all_scores])
    joined = {k: np.concatenate([s[1][k] for s in all_scores]) for k in all_scores[0][1]}
    cnn = np.concatenate([s[2] for s in all_scores])
    rows.append(("all", len(severity), {k: spearman(v, severity) for k, v in joined.items()},
                 float(((cnn <= LOW_QUALITY) == (severity >= 1)).mean())))
    names = list(joined)
    print("| Pages | Count | " + " | ".join(f"Spearman, {n}" for n in names) + " | CNN low quality ⇔ severity ≥ 1 |")
    print("|---" * (len(names) + 3) + "|")
    for folder, count, figures, flag in rows:
        print(f"| {os.path.basename(folder.rstrip('/'))} | {count} | " +
              " | ".join(f"{figures[n]:.3f}" for n in names) + f" | {flag:.3f} |")


if __name__ == "__main__":
    main()
