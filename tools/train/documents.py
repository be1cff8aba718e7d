"""The Lantern document instance segmentator's SOLO network: on a fixed 256 x 192 input, a category
branch scoring each cell of an 8 x 8 grid for the one class (the card) and two mask branches, one
map at 1/4 of the input per grid column ("pred_mask_x") and one per grid row ("pred_mask_y"); a
cell's mask is the product of its column's and its row's maps. Trained on rendered card scenes
(one to four cards, touching pairs) and photographs without cards, exported through the neutral
file with a probe input and the framework's outputs on it.

    /usr/bin/python3 tools/train/documents.py --render RENDER --work DIR --seed 1 --photographs LIST \
        --man-made-photographs LIST

The segmentator shifts every mask it finds to the right by a tenth of the smaller side of its box,
so each card's mask target lies that far to the left of the card: what it returns is then the card.
Writes DIR/documents.json (+ .weights) for export-cnn, DIR/documents.probe and DIR/documents.onnx
(the three maps before the engine's layout, for the benchmark's peer).
"""

import json
import os
import time

# Idle threads sleep rather than spin: on a shared machine spinning ones slow every step many times.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import renders
import training
from graph import Graph

WIDTH, HEIGHT = 256, 192  # the filler's input size
GRID = 8  # S: cells per side of the category grid
FACTOR = 4  # input pixels per mask pixel
MASK_WIDTH, MASK_HEIGHT = WIDTH // FACTOR, HEIGHT // FACTOR
# The segmentator's shift, as a share of the smaller side of the mask's box.
MARGIN_RATIO = 0.1
# A card's centre region, as a share of its box (SOLO's sigma), at most a cell off the centre cell.
CENTRE_SHARE = 0.2
TRAIN = [("cards", 1700000, 600), ("cards", 1710000, 600), ("cards", 1720000, 600)]
TRAIN_MAN_MADE = [("cards", 1730000, 600), ("cards", 1740000, 600)]
NEGATIVES = [("photo", 1750000, 300)]
# One-cycle schedules one after the other, each from the weights the one before left: steps, top rate.
CYCLES = [(4000, 3e-3), (3000, 1e-3)]


def network():
    g = Graph([("input", 3)])

    def block(name, src, cin, cout, stride=1, dilation=1):
        return g.conv_bn_relu(name, src, cin, cout, 3, stride=stride, dilation=dilation)

    x = block("c1", "input", 3, 16, stride=2)  # 1/2
    low = block("c2", x, 16, 32, stride=2)  # 1/4
    mid = block("c3", low, 32, 48, stride=2)  # 1/8
    x = block("c4", mid, 48, 64, stride=2)  # 1/16
    x = block("c5", x, 64, 64, dilation=2)
    x = block("c6", x, 64, 64, dilation=4)
    x = g.upsample("up16", block("reduce16", x, 64, 48), 2, "bilinear")  # 1/8
    x = block("c7", g.concat("merge8", [x, mid]), 96, 64)

    # The category branch: the 1/8 features pooled to the grid (24 x 32 into 8 x 8).
    cells = g.maxpool("cells", x, (HEIGHT // 8 // GRID, WIDTH // 8 // GRID))
    cells = block("cat2", block("cat1", cells, 64, 64), 64, 64)
    classes = g.sigmoid("classes_prob", g.conv("classes_logit", cells, 64, 1, 1))
    g.output("pred_classes", g.reshape("classes_layout", classes, [GRID * GRID, 1, 1, 1, 1, 1, 1]))

    # Where each pixel lies: a learnt map of two channels at 1/32 (a fully connected layer's free
    # terms over the global mean of the 1/8 features), upsampled to the masks.
    mean = g.meanpool("global", mid, (HEIGHT // 8, WIDTH // 8))
    coarse = (HEIGHT // 32, WIDTH // 32)
    place = g.fc("place", mean, (48, 1, 1), 2 * coarse[0] * coarse[1])
    place = g.reshape("place_grid", place, [1, 1, 1, coarse[0], coarse[1], 1, 2])
    place = g.upsample("place_up", place, 8, "bilinear")

    x = g.upsample("up8", x, 2, "bilinear")  # 1/4
    x = block("m1", g.concat("merge4", [x, low, place]), 98, 24)
    x = block("m2", x, 24, 24)
    for axis in ("x", "y"):
        maps = g.sigmoid(f"mask_{axis}_prob", g.conv(f"mask_{axis}_logit", x, 24, GRID, 1))
        # One map per object: the grid's maps become the objects (S, then Hm x Wm).
        objects = g.transpose(f"mask_{axis}_objects", maps, 0, 6)
        g.output(f"pred_mask_{axis}",
                 g.reshape(f"mask_{axis}_layout", objects, [GRID, MASK_HEIGHT, MASK_WIDTH, 1, 1, 1, 1]))
    return g


def place_init(model):
    """The place map starts as the normalised column and row of each cell."""
    rows, columns = HEIGHT // 32, WIDTH // 32
    ys, xs = np.meshgrid((np.arange(rows) + 0.5) / rows, (np.arange(columns) + 0.5) / columns, indexing="ij")
    bias = np.stack([xs, ys], axis=-1).reshape(-1) * 2 - 1  # channels last, as the reshape reads it
    fc = model.layers["place"]
    with torch.no_grad():
        fc.weight.zero_()
        fc.bias.copy_(torch.from_numpy(bias.astype(np.float32)))


def shifted_quads(quads):
    """Each card's quadrangle moved left by the segmentator's shift of its box (in the same pixels)."""
    moved = []
    for quad in quads:
        low, high = quad.min(0), quad.max(0)
        margin = int(MARGIN_RATIO * min(high[0] - low[0], high[1] - low[1]))
        moved.append(quad - [margin, 0])
    return moved


def scene(folder, truth):
    """The scene at the input size (RGB) and its cards' quadrangles in those pixels."""
    image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
    sx, sy = WIDTH / image.shape[1], HEIGHT / image.shape[0]
    image = cv2.cvtColor(cv2.resize(image, (WIDTH, HEIGHT), interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2RGB)
    quads = [np.array(card, np.float64).reshape(4, 2) * [sx, sy] for card in truth.get("cards", [])]
    return image, quads


def targets(quads):
    """Mask targets at 1/FACTOR (the shifted cards, their share of each mask pixel) and the grid's
    cells with the card each one stands for (-1 for none)."""
    masks = []
    cells = np.full((GRID, GRID), -1, np.int64)
    for index, quad in enumerate(shifted_quads(quads)):
        full = np.zeros((HEIGHT, WIDTH), np.uint8)
        cv2.fillConvexPoly(full, np.round(quad * 16).astype(np.int32), 255, cv2.LINE_AA, 4)
        mask = cv2.resize(full, (MASK_WIDTH, MASK_HEIGHT), interpolation=cv2.INTER_AREA).astype(np.float32) / 255
        if mask.sum() < 1:
            continue
        masks.append(mask)
        ys, xs = np.nonzero(mask > 0.5) if (mask > 0.5).any() else np.nonzero(mask > 0)
        cx, cy = (xs.mean() + 0.5) * FACTOR, (ys.mean() + 0.5) * FACTOR
        low, high = quad.min(0), quad.max(0)
        half_w, half_h = 0.5 * CENTRE_SHARE * (high - low)
        column, row = min(int(cx / WIDTH * GRID), GRID - 1), min(int(cy / HEIGHT * GRID), GRID - 1)
        top = max(int((cy - half_h) / HEIGHT * GRID), row - 1, 0)
        bottom = min(int((cy + half_h) / HEIGHT * GRID), row + 1, GRID - 1)
        left = max(int((cx - half_w) / WIDTH * GRID), column - 1, 0)
        right = min(int((cx + half_w) / WIDTH * GRID), column + 1, GRID - 1)
        region = cells[top:bottom + 1, left:right + 1]
        region[region < 0] = len(masks) - 1
    return masks, cells


def loaded(folders):
    images, quads = [], []
    for folder in folders:
        with open(os.path.join(folder, "truth.json")) as stream:
            for truth in json.load(stream):
                image, cards = scene(folder, truth)
                images.append(image)
                quads.append(cards)
    return np.stack(images), quads


def focal_loss(logits, target):
    probability = torch.sigmoid(logits)
    ce = F.binary_cross_entropy_with_logits(logits, target, reduction="none")
    p_t = probability * target + (1 - probability) * (1 - target)
    alpha = 0.25 * target + 0.75 * (1 - target)
    return (alpha * (1 - p_t) ** 2 * ce).sum() / (target.sum() + 1)


def dice_loss(predicted, target):
    overlap = (predicted * target).sum((1, 2))
    return (1 - 2 * overlap / ((predicted ** 2).sum((1, 2)) + (target ** 2).sum((1, 2)) + 1e-3)).mean()


def main():
    parser = training.arguments(steps=0, threads=4)
    parser.add_argument("--man-made-photographs", required=True, help="man-made background photographs")
    args = parser.parse_args()

    random = {"rng": training.start(args)}
    folders, _ = training.render_sets(args, TRAIN + NEGATIVES, [])
    jobs = training.render_jobs(args, TRAIN_MAN_MADE)
    renders.render_all(args.render, jobs, args.man_made_photographs)
    folders += [job[3] for job in jobs]
    started = time.time()
    images, quads = loaded(folders)
    print(f"{len(images)} scenes, {sum(len(q) for q in quads)} cards, loaded in {time.time() - started:.0f} s",
          flush=True)

    model = network()
    place_init(model)
    batch = 8

    def batch_loss():
        rng = random["rng"]
        index = rng.integers(0, len(images), batch)
        inputs = torch.from_numpy(images[index]).permute(0, 3, 1, 2).float() / 255.0
        # Brightness and contrast, the light's colour; flips, after which the targets are made.
        gain = (0.7 + 0.6 * torch.rand(batch, 1, 1, 1)) * (0.85 + 0.3 * torch.rand(batch, 3, 1, 1))
        shift = 0.2 * (torch.rand(batch, 1, 1, 1) - 0.5)
        inputs = (inputs * gain + shift).clamp(0, 1)
        category = torch.zeros(batch, 1, GRID, GRID)
        chosen, rows, columns, masks = [], [], [], []
        for n, i in enumerate(index):
            cards = [q.copy() for q in quads[i]]
            if rng.random() < 0.5:
                inputs[n] = inputs[n].flip(2)
                cards = [np.stack([WIDTH - q[:, 0], q[:, 1]], 1) for q in cards]
            if rng.random() < 0.3:
                inputs[n] = inputs[n].flip(1)
                cards = [np.stack([q[:, 0], HEIGHT - q[:, 1]], 1) for q in cards]
            card_masks, cells = targets(cards)
            category[n, 0] = torch.from_numpy((cells >= 0).astype(np.float32))
            for row, column in zip(*np.nonzero(cells >= 0)):
                chosen.append(n)
                rows.append(row)
                columns.append(column)
                masks.append(card_masks[cells[row, column]])
        values = model.values(inputs)
        loss = focal_loss(values["classes_logit"], category)
        if chosen:
            n = torch.tensor(chosen)
            predicted = (torch.sigmoid(values["mask_x_logit"][n, torch.tensor(columns)]) *
                         torch.sigmoid(values["mask_y_logit"][n, torch.tensor(rows)]))
            loss = loss + 3 * dice_loss(predicted, torch.from_numpy(np.stack(masks)))
        return loss

    def reseed(seed):
        random["rng"] = np.random.default_rng(seed)

    training.fit_cycles(model, args, CYCLES, batch_loss, "documents", 100, reseed=reseed)

    name = os.path.join(args.work, "documents")
    neutral.write(model, name + ".json",
                  filler={"input": "input", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
                          "size": [WIDTH, HEIGHT]})
    neutral.write_probe(model, torch.rand(1, 3, HEIGHT, WIDTH, generator=torch.Generator().manual_seed(5)),
                        name + ".probe")

    class Maps(torch.nn.Module):
        """The three maps before the engine's layout, for OpenCV's dnn."""

        def __init__(self, graph):
            super().__init__()
            self.graph = graph

        def forward(self, x):
            values = self.graph.values(x)
            return values["classes_prob"], values["mask_x_prob"], values["mask_y_prob"]

    torch.onnx.export(Maps(model), torch.zeros(1, 3, HEIGHT, WIDTH), name + ".onnx", input_names=["input"],
                      output_names=["pred_classes", "pred_mask_x", "pred_mask_y"], opset_version=11)


if __name__ == "__main__":
    main()
