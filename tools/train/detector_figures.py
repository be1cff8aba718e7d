"""Word recall and precision (IoU >= 0.5) of a whole text detector of the module on held-out
renders: runs `analyse detect-text` on every image of the folder and matches its quadrangles with
the drawn word quadrangles.

    /usr/bin/python3 tools/train/detector_figures.py --analyse scripts/analyse --detector craft DIR

The detector may carry options of its own ("seglinks --net-type 7"); the SegLinks detector's areas
are read as the other detectors' objects.
"""

import argparse
import json
import os
import subprocess

import numpy as np

import renders


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True, help="the host tool")
    parser.add_argument("--detector", required=True, help="craft, fast or seglinks, with its options")
    parser.add_argument("folder", help="renders with their truth.json")
    args = parser.parse_args()
    with open(os.path.join(args.folder, "truth.json")) as stream:
        truths = json.load(stream)
    images = [os.path.join(args.folder, truth["image"]) for truth in truths]
    output = subprocess.run([args.analyse, "detect-text", "--detector"] + args.detector.split() + images, check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    results = [json.loads(line) for line in output.splitlines()]
    counts = [renders.word_matches(truth, [np.array(o["quadrangle"], np.float32)
                                           for o in result.get("objects", result.get("areas"))])
              for result, truth in zip(results, truths)]
    recall, precision = renders.recall_precision(counts)
    print(f"{args.detector} detector on {len(truths)} held-out images: word recall {recall:.3f}, "
          f"precision {precision:.3f}")


if __name__ == "__main__":
    main()
