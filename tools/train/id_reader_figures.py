"""How well `analyse read-id` reads the fields of photographed identity cards of the three layouts
(`render --kind idcard --layout N`), on three roads: the model's default crop, `--crop id` (the
identity-document pre-processor) and `--pages` of the card's true corners. A field line counts as
read when the reader reports a line of the same field name whose quadrangle overlaps the marked
value line by IoU >= 0.5 (one reported line per marked line); recall is over the marked lines,
precision over the reported ones. These strict figures compare with the glyphs' ink boxes; the
lenient ones beside them pad the marked lines by 15 % of their height on every side, as the reader
pads the lines it reports. Beside every set of models (`--patterns DIR`, holding
IDReader/<Layout>.pat; several may be given, each with a title) it prints per road how many cards
the crop found: for `--crop id` the cards whose corners `crop-id` finds within 3 % of the diagonal,
for the default crop (whose corners no verb prints) the cards on which any field line was read. The
lines a road did not read are put down to the stage that lost them: the crop (lines read with the
true corners), the detector (the SegLinks card network's areas on the card cut out by its true
corners, joined, do not cover the line by IoU >= 0.5), the line builder (a reported line of the
field overlaps it, too little) or the classifier (the rest).

    /usr/bin/python3 tools/train/id_reader_figures.py --analyse scripts/analyse \\
        --render build/default/bin/render --work DIR [--seed 6000000] [--count 300] \\
        [--photographs tools/train/photographs-held-out.txt] --patterns TITLE=DIR [--patterns ...] \\
        [--roads default,id,pages] [--layouts Estoria,Norvale,Valmora] [--json OUT.json]

Layout N of the renderer is the N-th of LAYOUTS; its photographs are seeds SEED + 100000 * N on.
"""

import argparse
import concurrent.futures
import json
import math
import os
import subprocess

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
# The renderer's layouts in order, by the names of their layout files (id-layouts/<name>.json).
LAYOUTS = ["Estoria", "Norvale", "Valmora"]
LAYOUT_SEED_STEP = 100000
WORKERS = 4
BATCH = 25
# The reader pads every line it reports by 15 % of its height on all sides; the lenient figures pad
# the marked lines (the glyphs' ink boxes) alike.
PADDING = 0.15


def render_cards(render, layout, seed, count, photographs, folder):
    """Renders the layout's photographs unless the folder holds them; returns their truth."""
    if not os.path.exists(os.path.join(folder, "truth.json")):
        subprocess.run([render, "--seed", str(seed), "--count", str(count), "--kind", "idcard", "--layout",
                        str(layout), "--photographs", photographs, folder], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "truth.json")) as stream:
        return json.load(stream)


def quad(points):
    return np.float32(points).reshape(4, 2)


def iou(first, second):
    """IoU of two quadrangles (their convex hulls)."""
    first = cv2.convexHull(first)
    second = cv2.convexHull(second)
    inter, _ = cv2.intersectConvexConvex(first, second)
    union = cv2.contourArea(first) + cv2.contourArea(second) - inter
    return inter / union if union > 0 else 0.0


def padded(line, share=PADDING):
    """The quadrangle grown by the share of its height on every side, along its own sides."""
    top_left, top_right, bottom_right, bottom_left = line
    along = ((top_right - top_left) + (bottom_right - bottom_left)) / 2
    across = ((bottom_left - top_left) + (bottom_right - top_right)) / 2
    height = float(np.linalg.norm(across))
    along = along / max(float(np.linalg.norm(along)), 1e-6) * share * height
    across = across * share
    return np.float32([top_left - along - across, top_right + along - across, bottom_right + along + across,
                       bottom_left - along + across])


def read_flags(marked, reported):
    """For each marked line, whether a reported line of its name overlaps it with IoU >= 0.5, one to
    one, the best overlaps first (tools/train/FieldLineMatches.h does the same)."""
    pairs = []
    for i, (name, line) in enumerate(marked):
        for j, (other, found) in enumerate(reported):
            if name == other:
                overlap = iou(line, found)
                if overlap >= 0.5:
                    pairs.append((overlap, i, j))
    used_marked, used_reported = set(), set()
    for _, i, j in sorted(pairs, reverse=True):
        if i not in used_marked and j not in used_reported:
            used_marked.add(i)
            used_reported.add(j)
    return [i in used_marked for i in range(len(marked))]


def read(analyse, patterns, model, options, images):
    """read-id's results of the images, in order."""
    command = [analyse, "--patterns", patterns, "read-id", "--model", model] + options + images
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"read-id failed ({run.returncode}): {run.stderr.strip()}")
    return [json.loads(line) for line in run.stdout.splitlines() if line.strip()]


def corners_option(truth):
    return ["--pages", ",".join(str(v) for v in truth["pages"][0])]


def reported_lines(result):
    if not result.get("found"):
        return []
    return [(field["name"], quad(field["quadrangle"])) for field in result["fields"]]


def marked_lines(truth):
    return [(field["name"], quad(field["polygon"])) for field in truth["fields"]]


def road_results(analyse, patterns, model, road, folder, truths):
    """read-id's result of every photograph on the road, kept in the folder beside the photographs
    under the models' folder and the road's name."""
    cache = os.path.join(folder, "read", f"{os.path.abspath(patterns).replace(os.sep, '_')}-{road}.jsonl")
    if os.path.exists(cache):
        with open(cache) as stream:
            return [json.loads(line) for line in stream]
    results = read_road(analyse, patterns, model, road, folder, truths)
    os.makedirs(os.path.dirname(cache), exist_ok=True)
    with open(cache + ".part", "w") as stream:
        stream.writelines(json.dumps(result) + "\n" for result in results)
    os.replace(cache + ".part", cache)
    return results


def read_road(analyse, patterns, model, road, folder, truths):
    paths = [os.path.join(folder, truth["image"]) for truth in truths]
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        if road == "pages":
            jobs = [pool.submit(read, analyse, patterns, model, corners_option(t), [p]) for t, p in zip(truths, paths)]
        else:
            options = ["--crop", "id"] if road == "id" else []
            jobs = [pool.submit(read, analyse, patterns, model, options, paths[i:i + BATCH])
                    for i in range(0, len(paths), BATCH)]
        results = []
        for job in jobs:
            results += job.result()
    return results


def crop_id_found(analyse, folder, truths):
    """How many cards crop-id finds with every corner within 3 % of the card's diagonal."""
    def one(truth):
        run = subprocess.run([analyse, "crop-id", os.path.join(folder, truth["image"])], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        found = json.loads(run.stdout)["corners"]
        corners = quad(truth["pages"][0])
        diagonal = float(np.linalg.norm(corners[2] - corners[0]))
        return max(math.dist(f, c) for f, c in zip(found, corners.tolist())) <= 0.03 * diagonal
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        return sum(pool.map(one, truths))


def measure(analyse, patterns, model, road, folder, truths):
    """Per photograph the marked lines, the reported lines and which marked lines were read."""
    results = road_results(analyse, patterns, model, road, folder, truths)
    readings = []
    for truth, result in zip(truths, results):
        marked = marked_lines(truth)
        reported = reported_lines(result)
        grown = [(name, padded(line)) for name, line in marked]
        readings.append((marked, reported, read_flags(marked, reported), read_flags(grown, reported)))
    return readings


def detected_areas(analyse, folder, truths):
    """The SegLinks card network's text areas (net type 7, as the find-text generator runs it) on
    every card cut out by its true corners, and the matrix onto each cut card."""
    cut_folder = os.path.join(folder, "cut")
    os.makedirs(cut_folder, exist_ok=True)
    cards = []
    for truth in truths:
        corners = quad(truth["pages"][0])
        width = int(round(float(np.linalg.norm(corners[1] - corners[0]))))
        height = int(round(width * 54.0 / 85.6))
        matrix = cv2.getPerspectiveTransform(corners, np.float32([[0, 0], [width, 0], [width, height], [0, height]]))
        path = os.path.join(cut_folder, truth["image"])
        if not os.path.exists(path):
            image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
            cv2.imwrite(path, cv2.warpPerspective(image, matrix, (width, height)))
        cards.append((path, matrix, (height, width)))

    def detect(batch):
        run = subprocess.run([analyse, "detect-text", "--detector", "seglinks", "--net-type", "7"] +
                             [path for path, _, _ in batch], check=True, stdout=subprocess.PIPE, text=True)
        return [[quad(area["quadrangle"]) for area in json.loads(line)["areas"]] for line in run.stdout.splitlines()]
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        batches = [cards[i:i + BATCH] for i in range(0, len(cards), BATCH)]
        areas = [found for batch in pool.map(detect, batches) for found in batch]
    return [(found, matrix, shape) for found, (_, matrix, shape) in zip(areas, cards)]


def detector_found(line, detection):
    """Whether the areas that touch the line, joined, cover it with IoU >= 0.5 on the cut card."""
    areas, matrix, shape = detection
    on_card = cv2.perspectiveTransform(line.reshape(1, 4, 2), matrix).reshape(4, 2)
    marked = np.zeros(shape, np.uint8)
    cv2.fillConvexPoly(marked, np.round(on_card).astype(np.int32), 1)
    joined = np.zeros(shape, np.uint8)
    for area in areas:
        if iou(on_card, area) > 0:
            cv2.fillConvexPoly(joined, np.round(area).astype(np.int32), 1)
    union = np.logical_or(marked, joined).sum()
    return union > 0 and np.logical_and(marked, joined).sum() / union >= 0.5


def stages(readings, pages_readings, detections):
    """Where the unread lines of a road were lost: to the crop (read with the true corners), else to
    the detector (its areas on the card cut by the true corners do not cover the line), to the line
    builder (a reported line of the field overlaps the line, too little) or to the classifier."""
    lost = {"crop": 0, "detector": 0, "classifier": 0, "line builder": 0}
    for index, (marked, reported, flags, _) in enumerate(readings):
        for m, (name, line) in enumerate(marked):
            if flags[m]:
                continue
            if pages_readings is not None and pages_readings[index][2][m]:
                lost["crop"] += 1
            elif detections is not None and not detector_found(line, detections[index]):
                lost["detector"] += 1
            elif any(other == name and iou(line, found) > 0 for other, found in reported):
                lost["line builder"] += 1
            else:
                lost["classifier"] += 1
    return lost


def ratio(part, whole):
    return part / whole if whole else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--seed", type=int, default=6000000)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--photographs", default=os.path.join(HERE, "photographs-held-out.txt"))
    parser.add_argument("--patterns", action="append", required=True,
                        help="TITLE=DIR: a folder holding IDReader/<Layout>.pat, searched before models/")
    parser.add_argument("--roads", default="default,id,pages")
    parser.add_argument("--layouts", default=",".join(LAYOUTS))
    parser.add_argument("--json", help="writes the figures as JSON too")
    args = parser.parse_args()
    models = [entry.split("=", 1) if "=" in entry else (entry, entry) for entry in args.patterns]
    roads = args.roads.split(",")
    figures = []
    totals = {}
    for name in args.layouts.split(","):
        layout = LAYOUTS.index(name)
        seed = args.seed + LAYOUT_SEED_STEP * layout
        folder = os.path.join(args.work, f"idcard-{name}-{seed}-{args.count}-{os.path.basename(args.photographs)}")
        truths = render_cards(args.render, layout, seed, args.count, args.photographs, folder)
        found_by_crop_id = crop_id_found(args.analyse, folder, truths) if "id" in roads else None
        detections = detected_areas(args.analyse, folder, truths) if "pages" in roads else None
        for title, patterns in models:
            readings = {road: measure(args.analyse, patterns, name, road, folder, truths) for road in roads}
            for road in roads:
                marked = sum(len(r[0]) for r in readings[road])
                reported = sum(len(r[1]) for r in readings[road])
                hits = sum(sum(r[2]) for r in readings[road])
                cards_read = sum(any(r[2]) for r in readings[road])
                lenient = sum(sum(r[3]) for r in readings[road])
                lost = stages(readings[road], readings.get("pages") if road != "pages" else None, detections)
                row = {"layout": name, "seeds": [seed, seed + args.count - 1], "models": title, "road": road,
                       "marked": marked, "reported": reported, "matched": hits,
                       "recall": ratio(hits, marked), "precision": ratio(hits, reported),
                       "padded_matched": lenient, "padded_recall": ratio(lenient, marked),
                       "padded_precision": ratio(lenient, reported), "cards": len(truths), "cards_read": cards_read, "lost": lost}
                if road == "id":
                    row["cards_found_by_crop_id"] = found_by_crop_id
                figures.append(row)
                total = totals.setdefault((title, road), [0, 0, 0, 0])
                total[0] += marked
                total[1] += reported
                total[2] += hits
                total[3] += lenient
                crop = (f", crop-id found {found_by_crop_id} of {len(truths)} cards" if road == "id" else "")
                print(f"{name} seeds {seed}-{seed + args.count - 1}, {title}, road {road}: field recall "
                      f"{row['recall']:.3f} ({hits}/{marked}), precision {row['precision']:.3f} ({hits}/{reported}); "
                      f"marked lines padded: {row['padded_recall']:.3f}, {row['padded_precision']:.3f}; a line read on {cards_read} of {len(truths)} cards{crop}; lines lost to {lost}", flush=True)
    for (title, road), (marked, reported, hits, lenient) in totals.items():
        print(f"all layouts, {title}, road {road}: field recall {ratio(hits, marked):.3f} ({hits}/{marked}), "
              f"precision {ratio(hits, reported):.3f} ({hits}/{reported}); marked lines padded: "
              f"{ratio(lenient, marked):.3f} ({lenient}/{marked}), {ratio(lenient, reported):.3f} ({lenient}/{reported})")
    if args.json:
        with open(args.json, "w") as stream:
            json.dump(figures, stream, indent=1)


if __name__ == "__main__":
    main()
