"""How well the SegLinks card network (net type 7) finds the text of cards cut out of photographs:
renders card scenes ("cards" kind), cuts every card out by its true corners as crop_id_figures.py
does, runs `analyse detect-text --detector seglinks --net-type 7` on the cut cards and prints the
number of cards on which it finds at least five text areas (the identity-document pre-processor
falls back to the whole image below that) and the word recall and precision (IoU >= 0.5) against
the card faces' words.

    /usr/bin/python3 tools/train/card_text_figures.py --analyse scripts/analyse --render build/default/bin/render \\
        --work DIR [--seed 920000] [--count 20] [--photographs tools/train/photographs-held-out.txt] [--patterns DIR]

--count counts the scenes that hold one card, as crop_id_figures.py does (its figures are those of
the same seed and count); --all-cards takes every card of the first COUNT scenes instead.
"""

import argparse
import json
import os
import subprocess

import cv2
import numpy as np

import renders

CARD_ASPECT = 85.6 / 54.0
HERE = os.path.dirname(os.path.abspath(__file__))


def cut(image, corners, words):
    """The card cut out by its corners, as wide as its top edge, and its words' quadrangles on it."""
    width = int(round(np.linalg.norm(corners[1] - corners[0])))
    height = int(round(width / CARD_ASPECT))
    target = np.float32([[0, 0], [width, 0], [width, height], [0, height]])
    matrix = cv2.getPerspectiveTransform(np.float32(corners), target)
    card = cv2.warpPerspective(image, matrix, (width, height))
    inside = []
    for word in words:
        quad = cv2.perspectiveTransform(word.reshape(1, 4, 2), matrix).reshape(4, 2)
        centre = quad.mean(axis=0)
        if 0 <= centre[0] < width and 0 <= centre[1] < height:
            inside.append(quad)
    return card, inside


def scene_arguments():
    """The command line of a measurement on rendered card scenes; callers may add their own options."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True, help="the host tool")
    parser.add_argument("--render", required=True, help="the renderer")
    parser.add_argument("--work", required=True, help="folder for the scenes")
    parser.add_argument("--seed", type=int, default=920000)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--photographs", default=os.path.join(HERE, "photographs-held-out.txt"),
                        help="the background photographs")
    return parser


def rendered_scenes(args, name):
    """Renders 4 x COUNT card scenes of the seed over the photographs into a folder of the work folder
    named after NAME, the seed and the photographs; returns the folder and the scenes' truth."""
    folder = os.path.join(args.work, f"{name}-{args.seed}-{os.path.basename(args.photographs)}")
    renders.render_all(args.render, [("cards", args.seed, 4 * args.count, folder)], args.photographs)
    with open(os.path.join(folder, "truth.json")) as stream:
        return folder, json.load(stream)


def main():
    parser = scene_arguments()
    parser.add_argument("--patterns", help="a folder of trained data searched before models/")
    parser.add_argument("--all-cards", action="store_true")
    parser.add_argument("--quiet", action="store_true", help="the totals only")
    args = parser.parse_args()
    folder, scenes = rendered_scenes(args, "cards")
    scenes = scenes[:args.count] if args.all_cards else [t for t in scenes if len(t["cards"]) == 1][:args.count]
    cut_folder = os.path.join(folder, "cut")
    os.makedirs(cut_folder, exist_ok=True)
    cards = []
    for truth in scenes:
        image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
        words = [np.array(w["quad"], np.float32).reshape(4, 2) for w in truth["words"]]
        for index, corners in enumerate(truth["cards"]):
            card, quads = cut(image, np.float32(corners).reshape(4, 2), words)
            path = os.path.join(cut_folder, f"{os.path.splitext(truth['image'])[0]}-{index}.png")
            cv2.imwrite(path, card)
            cards.append((path, {"words": [{"quad": q.reshape(-1).tolist()} for q in quads]}))
    command = [args.analyse] + (["--patterns", args.patterns] if args.patterns else [])
    output = subprocess.run(command + ["detect-text", "--detector", "seglinks", "--net-type", "7"] +
                            [path for path, _ in cards], check=True, stdout=subprocess.PIPE, text=True).stdout
    counts = []
    enough = 0
    for (path, truth), line in zip(cards, output.splitlines()):
        areas = [np.array(a["quadrangle"], np.float32) for a in json.loads(line)["areas"]]
        counts.append(renders.word_matches(truth, areas))
        enough += len(areas) >= 5
        if not args.quiet:
            print(f"{os.path.basename(path)}: {len(areas)} text areas, {counts[-1][2]} of {counts[-1][0]} words")
    recall, precision = renders.recall_precision(counts)
    print(f"cut cards: at least 5 text areas on {enough} of {len(cards)}; word recall {recall:.3f}, "
          f"precision {precision:.3f}")


if __name__ == "__main__":
    main()
