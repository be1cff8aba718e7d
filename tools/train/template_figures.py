"""How well the template finders find what `scripts/train templates` built them for, on held-out
renders of other seeds over the held-out photographs (tools/train/photographs-held-out.txt):

- logos: `analyse find-logo` with every shipped pattern of a type on logo pages (pages and photographs
  with zero to three logos). A found logo counts when it names a logo of the page and, strict, all four
  corners of the logo's plate lie within 5 px of the truth; lenient, its centre lies inside the truth's
  quadrangle. A pattern's box is where its points lie, not the plate: the plate's corners in the box's
  frame are measured once on the upright training photographs (TRAINING/logo-N/truth.json) and mapped
  through every found box.
- documents: `analyse find-document` with the etalon on photographs of the page; per photograph the
  largest corner error (px); strict, found with every corner within 5 px; lenient, found at all.

    /usr/bin/python3 tools/train/template_figures.py --analyse scripts/analyse \
        --render build/default/bin/render --work DIR --training DIR --page PAGE.png --logos models/logos \
        --etalon models/etalons/refcard-en.etalon [--seed 9500000] [--pages 100] [--photographs 40]
"""

import argparse
import glob
import json
import math
import os
import statistics
import subprocess

LOGOS = 4
TOLERANCE = 5.0


def run_json(command):
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in output.splitlines() if line.strip()]


def points(flat):
    return [(flat[2 * k], flat[2 * k + 1]) for k in range(4)]


def frame_coordinates(box, point):
    """The point as (u, v) in the frame of the found box: corner 0 plus u times side 0-1 plus v times side 0-3."""
    (x0, y0), (x1, y1), _, (x3, y3) = box
    ax, ay, bx, by = x1 - x0, y1 - y0, x3 - x0, y3 - y0
    det = ax * by - ay * bx
    px, py = point[0] - x0, point[1] - y0
    return ((px * by - py * bx) / det, (ax * py - ay * px) / det)


def through_frame(box, uv):
    (x0, y0), (x1, y1), _, (x3, y3) = box
    return (x0 + uv[0] * (x1 - x0) + uv[1] * (x3 - x0), y0 + uv[0] * (y1 - y0) + uv[1] * (y3 - y0))


def inside(quad, point):
    signs = []
    for k in range(4):
        (ax, ay), (bx, by) = quad[k], quad[(k + 1) % 4]
        signs.append((bx - ax) * (point[1] - ay) - (by - ay) * (point[0] - ax) >= 0)
    return all(signs) or not any(signs)


def find_logos(args, patterns, images):
    command = [args.analyse, "find-logo"]
    for pattern in patterns:
        command += ["--pattern", pattern]
    return run_json(command + images)


def calibrate(args, kind):
    """Per logo id: the plate's corners in the frame of the box found on its training photographs (medians)."""
    plates = {}
    for logo in range(LOGOS):
        folder = os.path.join(args.training, "logo-%d" % logo)
        truth = {entry["image"]: points(entry["logos"][0]["quad"])
                 for entry in json.load(open(os.path.join(folder, "truth.json")))}
        pattern = os.path.join(args.logos, "logo-%d.%s" % (logo, kind))
        samples = [[] for _ in range(4)]
        for found in find_logos(args, [pattern], [os.path.join(folder, name) for name in sorted(truth)]):
            plate = truth[os.path.basename(found["image"])]
            for detected in found["logos"]:
                box = [tuple(corner) for corner in detected["quadrangle"]]
                for k in range(4):
                    samples[k].append(frame_coordinates(box, plate[k]))
        if not samples[0]:
            raise SystemExit("the %s pattern of logo %d finds none of its training photographs" % (kind, logo))
        plates["logo-%d" % logo] = [(statistics.median(u for u, _ in corner), statistics.median(v for _, v in corner))
                                    for corner in samples]
    return plates


def logo_figures(args, kind, pages):
    plates = calibrate(args, kind)
    patterns = [os.path.join(args.logos, "logo-%d.%s" % (logo, kind)) for logo in range(LOGOS)]
    folder = pages["folder"]
    found_all = find_logos(args, patterns, [os.path.join(folder, entry["image"]) for entry in pages["truth"]])
    truths = sum(len(entry["logos"]) for entry in pages["truth"])
    found_count = strict = lenient = 0
    errors = []
    for entry, found in zip(pages["truth"], found_all):
        for detected in found["logos"]:
            found_count += 1
            box = [tuple(corner) for corner in detected["quadrangle"]]
            plate = [through_frame(box, uv) for uv in plates[detected["id"]]]
            centre = (sum(x for x, _ in box) / 4, sum(y for _, y in box) / 4)
            for logo in entry["logos"]:
                if "logo-%d" % logo["logo"] != detected["id"]:
                    continue
                quad = points(logo["quad"])
                if not inside(quad, centre):
                    continue
                lenient += 1
                error = max(math.dist(a, b) for a, b in zip(plate, quad))
                errors.append(error)
                strict += error <= TOLERANCE
    ratio = lambda a, b: a / b if b else 0.0
    print("logos (%s), %d logos on %d pages: strict recall %.3f precision %.3f; lenient recall %.3f precision %.3f; "
          "median largest corner error %.1f px" % (kind, truths, len(pages["truth"]), ratio(strict, truths),
                                                  ratio(strict, found_count), ratio(lenient, truths),
                                                  ratio(lenient, found_count),
                                                  statistics.median(errors) if errors else float("nan")))


def document_figures(args):
    folder = os.path.join(args.work, "documents")
    subprocess.run([args.render, "--seed", str(args.seed + 100000), "--count", str(args.photographs), "--kind",
                    "document", "--page", args.page, "--photographs", args.photograph_list, folder],
                   check=True, stdout=subprocess.DEVNULL)
    truth = json.load(open(os.path.join(folder, "truth.json")))
    results = run_json([args.analyse, "find-document", "--etalon", args.etalon] +
                       [os.path.join(folder, entry["image"]) for entry in truth])
    errors = []
    for entry, result in zip(truth, results):
        if result.get("found"):
            errors.append(max(math.dist(tuple(a), b) for a, b in zip(result["corners"], points(entry["page"]))))
    strict = sum(error <= TOLERANCE for error in errors)
    print("documents, %d photographs: strict found %.3f (every corner within %g px); lenient found %.3f; "
          "median largest corner error %.1f px" % (len(truth), strict / len(truth), TOLERANCE, len(errors) / len(truth),
                                                   statistics.median(errors) if errors else float("nan")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--analyse", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--training", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--logos", required=True)
    parser.add_argument("--etalon", required=True)
    parser.add_argument("--seed", type=int, default=9500000)
    parser.add_argument("--pages", type=int, default=100)
    parser.add_argument("--photographs", type=int, default=40)
    parser.add_argument("--photograph-list", default="tools/train/photographs-held-out.txt")
    args = parser.parse_args()
    folder = os.path.join(args.work, "logo-pages")
    subprocess.run([args.render, "--seed", str(args.seed), "--count", str(args.pages), "--kind", "logo-page",
                    "--photographs", args.photograph_list, folder], check=True, stdout=subprocess.DEVNULL)
    pages = {"folder": folder, "truth": json.load(open(os.path.join(folder, "truth.json")))}
    for kind in ("brisk", "sift"):
        logo_figures(args, kind, pages)
    document_figures(args)


if __name__ == "__main__":
    main()
