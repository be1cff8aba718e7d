"""The passport crop's keypoint network ("Image.PassportCrop.6Points.cnnmodel"): six keypoints of an
opened passport (x then y of each, in -1 ... 1 across the image) found on the image stretched to
SIZE x SIZE, trained on rendered spreads in every quarter turn, exported through the neutral file with
a probe input and the framework's output on it.

    /usr/bin/python3 tools/train/passport.py --render RENDER --work DIR --photographs LIST --seed 1

An encoder-decoder paints one heat map per keypoint at a quarter of the input; a softmax over each
map's cells and a fixed fully connected layer holding the cells' centres give the keypoint as the
expected position (soft argmax), so the 12 outputs stay inside -1 ... 1 and finer than a cell. Training
pulls both the positions and the maps (towards a small Gaussian at the true keypoint).

The spreads lie on the --photographs, on man-made photographs (photographs-man-made.txt) and on
straight-edge scenes of our own drawing (straight_edge_scenes.py); each batch is turned by a random
quarter on top of the renderer's own turns.

Prints the loss as it trains and, after each training cycle, the share of validation spreads (other
seeds, over photographs-validation-man-made.txt and over drawn scenes of another seed, none of which
training sees) whose eight page corners all lie within 3 % of their page's diagonal; writes
DIR/passport.json (+ .weights) for export-cnn, DIR/passport.probe (the engine's equivalence test data:
an input and the keypoints on it) and DIR/passport.onnx for the benchmark's peer.
"""

import json
import os
import subprocess
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import renders
import training
from graph import Graph

SIZE = 192
# The heat maps' side: a quarter of the input's.
GRID = SIZE // 4
KEYPOINTS = 6
# The corners of each page, by keypoint, in the crop's corner order.
PAGES = [(0, 5, 4, 1), (1, 4, 3, 2)]
HERE = os.path.dirname(os.path.abspath(__file__))
# Backgrounds of the rendered spreads: "photographs" are the --photographs list; "drawn N" are
# straight-edge scenes of our own drawing (straight_edge_scenes.py) from the seed N.
MAN_MADE = os.path.join(HERE, "photographs-man-made.txt")
VALIDATION_MAN_MADE = os.path.join(HERE, "photographs-validation-man-made.txt")
DRAWN_SCENES = 120
# Renders (first seed, count, backgrounds): training and validation sets never share a seed, nor
# the crop's held-out spreads (seeds 1400000 on, scripts/train's), whose photographs no set uses.
TRAIN = [(1200000 + 1000 * i, 1000, "photographs") for i in range(4)] + \
        [(1210000 + 1000 * i, 1000, MAN_MADE) for i in range(2)] + \
        [(1220000 + 1000 * i, 1000, "drawn 1") for i in range(2)]
VALIDATION = [(1600000, 200, VALIDATION_MAN_MADE), (1610000, 200, "drawn 2")]
# One-cycle schedules one after the other, each from the weights the one before left: steps, top rate.
CYCLES = [(3000, 3e-3), (3000, 1e-3), (3000, 1e-3), (3000, 1e-3), (3000, 5e-4)]


def cell_centres():
    """x and y of each heat-map cell's centre in -1 ... 1, row by row: the soft argmax's weights."""
    centres = (torch.arange(GRID, dtype=torch.float32) * 2 + 1) / GRID - 1
    y, x = torch.meshgrid(centres, centres, indexing="ij")
    return torch.stack([x.reshape(-1), y.reshape(-1)])


def network():
    g = Graph([("image", 3)])

    def block(name, src, cin, cout, stride=1):
        c = g.conv(name, src, cin, cout, 3, stride=stride, padding=1, bias=False)
        return g.relu(name + "_relu", g.bn(name + "_bn", c, cout))

    def up(name, src, lateral, cin, cout):
        return block(name, g.concat(name + "_in", [g.upsample(name + "_up", src, 2, "bilinear"), lateral]), cin, cout)

    stem = g.relu("stem_relu", g.bn("stem_bn", g.conv("stem", "image", 3, 16, 4, stride=4, bias=False), 16))
    e3 = block("e3b", block("e3", stem, 16, 24, stride=2), 24, 24)  # 1/8
    e4 = block("e4b", block("e4", e3, 24, 32, stride=2), 32, 32)  # 1/16
    e5 = block("e5b", block("e5", e4, 32, 48, stride=2), 48, 48)  # 1/32
    e6 = block("e6b", block("e6", e5, 48, 64, stride=2), 64, 64)  # 1/64: the whole spread, for its turn
    d5 = up("d5", e6, e5, 64 + 48, 48)
    d4 = up("d4", d5, e4, 48 + 32, 32)
    d3 = up("d3", d4, e3, 32 + 24, 24)
    d2_in = g.concat("d2_in", [g.upsample("d2_up", d3, 2, "bilinear"), stem])
    d2 = g.relu("d2_relu", g.bn("d2_bn", g.conv("d2", d2_in, 24 + 16, 16, 1, bias=False), 16))
    shares = []
    for k in range(KEYPOINTS):
        heat = g.conv(f"heat{k}", d2, 16, 1, 3, padding=1)
        shares.append(g.softmax(f"share{k}", heat, area="object"))
    # One fixed layer for every map (ONNX readers refuse the shared constants of six equal ones).
    g.output("keypoints", g.fc("points", g.concat("shares", shares), (KEYPOINTS, GRID, GRID), 2 * KEYPOINTS))
    with torch.no_grad():
        points = g.layers["points"]
        points.weight.zero_()
        for k in range(KEYPOINTS):
            points.weight[2 * k:2 * k + 2, k * GRID * GRID:(k + 1) * GRID * GRID] = cell_centres()
        points.bias.zero_()
        points.requires_grad_(False)
    return g


def spreads(folder):
    """(image SIZE x SIZE RGB as the engine's filler stretches it, 12 keypoint coordinates in -1 ... 1,
    the image's width and height)."""
    with open(os.path.join(folder, "truth.json")) as stream:
        truths = json.load(stream)
    for truth in truths:
        image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
        height, width = image.shape[:2]
        stretched = cv2.cvtColor(cv2.resize(image, (SIZE, SIZE), interpolation=cv2.INTER_LINEAR),
                                 cv2.COLOR_BGR2RGB)
        points = np.array(truth["keypoints"], np.float32).reshape(KEYPOINTS, 2)
        points = points / [width, height] * 2 - 1
        yield stretched, points.ravel(), (width, height)


def data(folders):
    images, targets, sizes = [], [], []
    for folder in folders:
        for image, points, size in spreads(folder):
            images.append(image)
            targets.append(points)
            sizes.append(size)
    x = torch.from_numpy(np.stack(images)).permute(0, 3, 1, 2).contiguous()
    return x, torch.from_numpy(np.stack(targets)), torch.tensor(sizes, dtype=torch.float32)


def turned(inputs, targets, quarters):
    """The images turned counter-clockwise by the quarters, the keypoints with them."""
    if quarters == 0:
        return inputs, targets
    inputs = torch.rot90(inputs, quarters, dims=(2, 3))
    points = targets.view(-1, KEYPOINTS, 2)
    for _ in range(quarters):
        points = torch.stack([points[..., 1], -points[..., 0]], dim=-1)
    return inputs, points.reshape(-1, 2 * KEYPOINTS)


def passed(predicted, targets, sizes, share=0.03):
    """Per spread: whether every corner of both pages lies within the share of its page's diagonal,
    in the pixels of the image (the crop's own test)."""
    scale = sizes.view(-1, 1, 2) / 2
    p = predicted.view(-1, KEYPOINTS, 2) * scale
    t = targets.view(-1, KEYPOINTS, 2) * scale
    error = (p - t).norm(dim=2)
    good = torch.ones(len(p), dtype=torch.bool)
    for corners in PAGES:
        diagonal = (t[:, corners[0]] - t[:, corners[2]]).norm(dim=1)
        good &= (error[:, list(corners)].max(dim=1).values <= share * diagonal)
    return good


def heat_target(targets, sigma=1.0):
    """Per keypoint, a Gaussian of sigma cells around it over the heat map's cells, summing to 1."""
    centres = cell_centres()
    cells = (targets.view(-1, KEYPOINTS, 2, 1) - centres.view(1, 1, 2, -1)) * (GRID / 2)
    weights = torch.exp(-(cells ** 2).sum(dim=2) / (2 * sigma ** 2))
    return weights / weights.sum(dim=2, keepdim=True)


def render(args, sets, role):
    """Renders the sets (first seed, count, backgrounds) into the work folder, but for those rendered
    before, at most six renderers at once; their folders."""
    jobs = []
    for seed, count, backgrounds in sets:
        if backgrounds == "photographs":
            listing, name = args.photographs, "photographs"
        elif backgrounds.startswith("drawn "):
            scenes = os.path.join(args.work, "renders", "scenes-" + backgrounds.split()[1])
            if not os.path.exists(os.path.join(scenes, "list.txt")):
                subprocess.run(["/usr/bin/python3", os.path.join(HERE, "straight_edge_scenes.py"), "--seed",
                                backgrounds.split()[1], "--count", str(DRAWN_SCENES), scenes], check=True)
            listing, name = os.path.join(scenes, "list.txt"), backgrounds.replace(" ", "")
        else:
            listing, name = backgrounds, os.path.splitext(os.path.basename(backgrounds))[0]
        folder = os.path.join(args.work, "renders", f"passport-{role}-{name}-{seed}-{count}")
        jobs.append(("passport", seed, count, folder, listing))
    renders.render_all(args.render, jobs, at_once=6)
    return [job[3] for job in jobs]


def main():
    parser = training.arguments(steps=None, threads=3)
    args = parser.parse_args()

    training.start(args)
    started = time.time()
    training_folders = render(args, TRAIN, "train")
    validation_folders = render(args, VALIDATION, "validation")
    print(f"rendering took {time.time() - started:.0f} s", flush=True)
    x, y, _ = data(training_folders)
    print(f"training spreads: {len(x)}", flush=True)
    validation = [data([folder]) for folder in validation_folders]

    model = network()
    batch = 24

    def batch_loss():
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        gain = 0.7 + 0.6 * torch.rand(batch, 1, 1, 1)
        inputs = (inputs * gain + 0.2 * (torch.rand(batch, 1, 1, 1) - 0.5)).clamp(0, 1)
        inputs, targets = turned(inputs, y[index], int(torch.randint(0, 4, (1,))))
        values = model.values(inputs)
        logits = torch.cat([values[f"heat{k}"].flatten(1) for k in range(KEYPOINTS)], dim=1)
        logits = logits.view(batch, KEYPOINTS, GRID * GRID)
        heat = -(heat_target(targets) * F.log_softmax(logits, dim=2)).sum(dim=2).mean()
        points = values["points"].flatten(1)
        return heat + 20 * F.l1_loss(points, targets)

    def report(cycle):
        every = []
        with torch.no_grad():
            for (held_x, held_y, held_sizes), folder in zip(validation, validation_folders):
                shares = []
                for q in range(4):
                    inputs, targets = turned(held_x, held_y, q)
                    sizes = held_sizes if q % 2 == 0 else held_sizes.flip(1)
                    predicted = torch.cat([model(part.float() / 255.0).flatten(1) for part in inputs.split(50)])
                    shares.append(float(passed(predicted, targets, sizes).float().mean()))
                every += shares
                print(f"after cycle {cycle}, {os.path.basename(folder)}: spreads with every page corner within 3 % "
                      f"of the page diagonal, per quarter turn: {', '.join(f'{s:.3f}' for s in shares)}", flush=True)
        print(f"after cycle {cycle}, validation mean {np.mean(every):.3f}", flush=True)

    training.fit_cycles(model, args, CYCLES, batch_loss, "passport", 250, after=report)

    name = os.path.join(args.work, "passport")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
                          "size": [SIZE, SIZE]})
    neutral.write_probe(model, validation[0][0][:1].float() / 255.0, name + ".probe")
    torch.onnx.export(model, torch.zeros(1, 3, SIZE, SIZE), name + ".onnx", input_names=["image"],
                      output_names=["keypoints"], opset_version=11)


if __name__ == "__main__":
    main()
