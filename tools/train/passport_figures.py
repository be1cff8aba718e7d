"""The passport crop's figures: `analyse crop-passport` (mode 0, the keypoint network) on rendered
spreads that training never saw (the validation ones or the held-out ones), against their keypoints.

    /usr/bin/python3 tools/train/passport_figures.py --analyse scripts/analyse [--patterns DIR] FOLDER

FOLDER holds `render --kind passport` output. A spread passes when every corner of both pages lies
within 3 % of its page's diagonal; prints the share that pass and, of the others, the share that
fell back (both confidences 0).
"""

import argparse
import json
import os
import subprocess

import numpy as np

import renders

# The corners of each page, by keypoint, in the crop's corner order.
PAGES = [(0, 5, 4, 1), (1, 4, 3, 2)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True)
    parser.add_argument("--patterns", help="a patterns folder searched first")
    parser.add_argument("folder")
    args = parser.parse_args()
    with open(os.path.join(args.folder, "truth.json")) as stream:
        truths = json.load(stream)
    passed = fell_back = 0
    for truth in truths:
        patterns = ["--patterns", args.patterns] if args.patterns else []
        result = subprocess.run([args.analyse] + patterns + ["crop-passport", "--mode", "0",
                                 os.path.join(args.folder, truth["image"])],
                                check=True, capture_output=True, text=True)
        pages = json.loads(result.stdout)["pages"]
        keypoints = np.array(truth["keypoints"], np.float64).reshape(6, 2)
        good = True
        for page, corners in zip(pages, PAGES):
            expected = np.array(renders.clockwise_from_top_left(keypoints[list(corners)]), np.float64)
            diagonal = np.linalg.norm(expected[0] - expected[2])
            found = np.array(page["corners"], np.float64)
            good = good and page["confidence"] > 0 and \
                bool((np.linalg.norm(found - expected, axis=1) <= 0.03 * diagonal).all())
        passed += good
        fell_back += not good and all(page["confidence"] == 0 for page in pages)
    failed = len(truths) - passed
    name = os.path.basename(os.path.normpath(args.folder))
    print(f"{name}: {len(truths)} spreads; every corner within 3 % of the page diagonal: "
          f"{passed / len(truths):.3f}; of the {failed} others, fell back: {fell_back}", flush=True)


if __name__ == "__main__":
    main()
