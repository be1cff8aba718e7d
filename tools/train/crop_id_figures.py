"""How well `analyse crop-id` finds single ID-1 cards on rendered photographs: renders card scenes
("cards" kind) over the held-out photographs, keeps the first COUNT that hold one card, runs crop-id
on each and counts the cards whose four corners lie within 3 % of the card's diagonal. Per scene it
prints the corner error, the crop status, whether the pre-processor fell back to the whole image for
want of text, and how many text areas the SegLinks card network finds on the card itself (the card
cut out by its true corners).

    /usr/bin/python3 tools/train/crop_id_figures.py --analyse scripts/analyse \
        --render build/default/bin/render --work DIR [--seed 920000] [--count 20] [--photographs LIST]

Develop on other seeds and the training photographs (tools/train/photographs.txt), not on these.
"""

import json
import math
import os
import subprocess

import cv2
import numpy as np

import card_text_figures
import renders


def main():
    args = card_text_figures.scene_arguments().parse_args()
    folder, scenes = card_text_figures.rendered_scenes(args, "cards-crop-id")
    scenes = [truth for truth in scenes if len(truth["cards"]) == 1][:args.count]
    cut = os.path.join(folder, "cut")
    os.makedirs(cut, exist_ok=True)
    near = 0
    for truth in scenes:
        path = os.path.join(folder, truth["image"])
        corners = np.float32(truth["cards"][0]).reshape(4, 2)
        run = subprocess.run([args.analyse, "--trace", "crop-id", path], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        result = json.loads(run.stdout)
        diagonal = float(np.linalg.norm(corners[2] - corners[0]))
        error = max(math.dist(found, corner)
                    for found, corner in zip(result["corners"], renders.clockwise_from_top_left(corners)))
        near += error <= 0.03 * diagonal
        card = os.path.join(cut, truth["image"])
        cv2.imwrite(card, card_text_figures.cut(cv2.imread(path, cv2.IMREAD_COLOR), corners, [])[0])
        areas = json.loads(subprocess.run([args.analyse, "detect-text", "--detector", "seglinks", "--net-type", "7",
                                           card], check=True, stdout=subprocess.PIPE, text=True).stdout)["areas"]
        print(f"{truth['image']}: corner error {100 * error / diagonal:.1f} % of the diagonal, crop status "
              f"{result['crop_status']}, verdict {result['verdict']}, "
              f"{'fell back for want of text, ' if 'find text failed' in run.stderr else ''}"
              f"{len(areas)} text areas on the card")
    print(f"crop-id: corners within 3 % of the diagonal on {near} of {len(scenes)} card photographs")


if __name__ == "__main__":
    main()
