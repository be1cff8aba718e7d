"""The passport crop's figures: `analyse crop-passport` on rendered spreads that training never saw
(the validation ones or the held-out ones), against their keypoints, or on images without a passport.

    /usr/bin/python3 tools/train/passport_figures.py --analyse scripts/analyse [--patterns DIR] \
        [--mode M] [--no-passport] FOLDER

FOLDER holds `render` output: spreads (`--kind passport` or `passport-scan`) with their keypoints, or,
with --no-passport, images that hold none. On spreads, a spread passes when every corner of both pages
lies within 3 % of its page's diagonal; prints the share that pass and, of the others, the share that
fell back (both confidences 0). Where the post-classifier runs (mode 0), also the share it accepts
(type 0) and, strictly, the share it accepts that also pass. With --no-passport: the share of images
given no spread (both confidences 0).
"""

import argparse
import concurrent.futures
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
    parser.add_argument("--mode", default="0")
    parser.add_argument("--no-passport", action="store_true", help="the images hold no passport")
    parser.add_argument("folder")
    args = parser.parse_args()
    with open(os.path.join(args.folder, "truth.json")) as stream:
        truths = json.load(stream)
    patterns = ["--patterns", args.patterns] if args.patterns else []

    def crop(truth):
        result = subprocess.run([args.analyse] + patterns + ["crop-passport", "--mode", args.mode,
                                 os.path.join(args.folder, truth["image"])],
                                check=True, capture_output=True, text=True)
        return json.loads(result.stdout)

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        answers = list(pool.map(crop, truths))
    name = os.path.basename(os.path.normpath(args.folder))
    none = [all(page["confidence"] == 0 for page in answer["pages"]) for answer in answers]
    if args.no_passport:
        print(f"{name}: {len(truths)} images without a passport (mode {args.mode}); no spread given: "
              f"{sum(none) / len(truths):.3f} ({sum(none)})", flush=True)
        return
    passed = fell_back = accepted = strict = 0
    for truth, answer, empty in zip(truths, answers, none):
        keypoints = np.array(truth["keypoints"], np.float64).reshape(6, 2)
        good = True
        for page, corners in zip(answer["pages"], PAGES):
            expected = np.array(renders.clockwise_from_top_left(keypoints[list(corners)]), np.float64)
            diagonal = np.linalg.norm(expected[0] - expected[2])
            found = np.array(page["corners"], np.float64)
            good = good and page["confidence"] > 0 and \
                bool((np.linalg.norm(found - expected, axis=1) <= 0.03 * diagonal).all())
        passed += good
        fell_back += not good and empty
        accepted += answer.get("type") == 0
        strict += good and answer.get("type") == 0
    failed = len(truths) - passed
    line = (f"{name}: {len(truths)} spreads (mode {args.mode}); every corner within 3 % of the page diagonal: "
            f"{passed / len(truths):.3f}; of the {failed} others, fell back: {fell_back}")
    if any("type" in answer for answer in answers):
        line += (f"; the post-classifier accepts {accepted / len(truths):.3f} ({accepted}), "
                 f"strictly (accepted and within 3 %) {strict / len(truths):.3f}")
    print(line, flush=True)


if __name__ == "__main__":
    main()
