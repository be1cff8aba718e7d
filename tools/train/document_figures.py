"""How well the Lantern document instance segmentator (`analyse segment-documents`) finds identity
cards on rendered photographs, beside the Lantern ID crop (`analyse crop-cards`) on the same scenes:
renders COUNT card scenes ("cards" kind: one to four cards, touching pairs) and NEGATIVES photographs
without cards ("photo" kind) over the held-out photographs, and prints the instance recall and
precision at mask IoU >= 0.8 (each found mask against each card's quadrangle, filled at the scene's
size), the share of touching pairs whose two cards are both found, and the instances found on the
photographs without cards.

    /usr/bin/python3 tools/train/document_figures.py --analyse scripts/analyse --render build/default/bin/render \\
        --work DIR [--seed 960000] [--count 50] [--negative-seed 970000] [--negatives 20] \\
        [--photographs tools/train/photographs-held-out.txt] [--patterns DIR]

Develop on other seeds and photographs (tools/train/photographs-validation.txt), not on these.
"""

import argparse
import json
import os
import subprocess

import cv2
import numpy as np

import renders

HERE = os.path.dirname(os.path.abspath(__file__))
MATCH_IOU = 0.8


def filled(polygons, shape):
    """One mask per polygon (an N x 2 array of pixel positions), filled at the shape."""
    masks = []
    for polygon in polygons:
        mask = np.zeros(shape, np.uint8)
        if len(polygon) >= 3:
            cv2.fillPoly(mask, [np.round(polygon).astype(np.int32)], 1)
        masks.append(mask.astype(bool))
    return masks


def matches(cards, found):
    """For each card the index of the found mask of IoU >= 0.8 with it, or -1 (above a half, no two
    cards share one)."""
    result = []
    for card in cards:
        best = -1
        for index, mask in enumerate(found):
            union = np.logical_or(card, mask).sum()
            if union > 0 and np.logical_and(card, mask).sum() / union >= MATCH_IOU:
                best = index
        result.append(best)
    return result


def run(args, verb, paths):
    command = [args.analyse] + (["--patterns", args.patterns] if args.patterns else [])
    output = subprocess.run(command + [verb] + paths, check=True, stdout=subprocess.PIPE, text=True).stdout
    return [json.loads(line) for line in output.splitlines()]


class Tally:
    def __init__(self):
        self.cards = self.found = self.cards_matched = self.found_matched = self.pairs = self.pairs_apart = 0

    def add(self, truth, cards, found):
        assigned = matches(cards, found)
        self.cards += len(cards)
        self.found += len(found)
        self.cards_matched += sum(index >= 0 for index in assigned)
        self.found_matched += len({index for index in assigned if index >= 0})
        for first, second in truth.get("touching", []):
            self.pairs += 1
            self.pairs_apart += assigned[first] >= 0 and assigned[second] >= 0
        return assigned

    def line(self, name):
        return (f"{name}: recall {self.cards_matched / max(self.cards, 1):.3f} ({self.cards_matched} of {self.cards}), "
                f"precision {self.found_matched / max(self.found, 1):.3f} ({self.found_matched} of {self.found}), "
                f"touching pairs separated {self.pairs_apart / max(self.pairs, 1):.3f} "
                f"({self.pairs_apart} of {self.pairs}) at mask IoU >= {MATCH_IOU}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True, help="the host tool")
    parser.add_argument("--render", required=True, help="the renderer")
    parser.add_argument("--work", required=True, help="folder for the scenes")
    parser.add_argument("--seed", type=int, default=960000)
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--negative-seed", type=int, default=970000)
    parser.add_argument("--negatives", type=int, default=20)
    parser.add_argument("--photographs", default=os.path.join(HERE, "photographs-held-out.txt"),
                        help="the background photographs")
    parser.add_argument("--patterns", help="a folder of trained data searched before models/")
    parser.add_argument("--quiet", action="store_true", help="the totals only")
    args = parser.parse_args()

    listing = os.path.basename(args.photographs)
    folder = os.path.join(args.work, f"documents-{args.seed}-{args.count}-{listing}")
    negatives = os.path.join(args.work, f"photos-{args.negative_seed}-{args.negatives}-{listing}")
    renders.render_all(args.render, [("cards", args.seed, args.count, folder),
                                     ("photo", args.negative_seed, args.negatives, negatives)], args.photographs)

    with open(os.path.join(folder, "truth.json")) as stream:
        scenes = json.load(stream)
    paths = [os.path.join(folder, truth["image"]) for truth in scenes]
    segmented = run(args, "segment-documents", paths)
    cropped = run(args, "crop-cards", paths)
    ours, crop = Tally(), Tally()
    for truth, instances, quads in zip(scenes, segmented, cropped):
        shape = (truth["height"], truth["width"])
        cards = filled([np.array(card, np.float64).reshape(4, 2) for card in truth["cards"]], shape)
        assigned = ours.add(truth, cards, filled([np.array(i["polygon"]) for i in instances["instances"]], shape))
        crop.add(truth, cards, filled([np.array(q) for q in quads["cards"]], shape))
        if not args.quiet:
            print(f"{truth['image']}: {len(cards)} cards, {len(instances['instances'])} instances, "
                  f"{sum(index >= 0 for index in assigned)} matched")
    print(ours.line(f"segment-documents on {len(scenes)} card scenes"))
    print(crop.line(f"crop-cards on the same scenes"))

    with open(os.path.join(negatives, "truth.json")) as stream:
        photos = json.load(stream)
    found = run(args, "segment-documents", [os.path.join(negatives, truth["image"]) for truth in photos])
    empty = sum(len(line["instances"]) == 0 for line in found)
    print(f"segment-documents on {len(photos)} photographs without cards: no instance on {empty}, "
          f"{sum(len(line['instances']) for line in found)} instances in all")


if __name__ == "__main__":
    main()
