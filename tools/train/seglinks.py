"""The SegLinks text detector's networks: for every cell of two output maps (strides 8 and 16) a
segment score, the segment's offsets, log sizes and angle, links to the eight neighbours of its map
and, on the coarser map, cross links to its four children on the denser one. Trained on rendered
pages ("SegLinksFastMnv2") or on the cards of card photographs, identity card faces and pages
("SegLinksIDsMnv2"), each page scaled so that its words are 12 to 40 pixels high, each card cut out
of its photograph as the document crop cuts it and each card face sized as the detector sizes a cut
card; exported through the neutral file.

    /usr/bin/python3 tools/train/seglinks.py --render RENDER --work DIR --seed 1 [--kind page|card] \
        [--steps N] [--widths W2 W4 W8 W16]

Targets come from the rendered word quadrangles: a cell holds a segment when its centre lies on the
word's centre band (between its ends, at most max(0.3 h, stride / 2) across its centre line, the
nearest word's); the segment is the piece of the centre line within one stride of the cell's
projection, the word's height across it, in anchor units (1.5 strides); a link pair holds when
both cells belong to one word. Words from 3 to 28 pixels high are taught on the denser map, from 20
pixels on the coarser one. Prints the loss as it trains; writes DIR/seglinks.json (+ .weights) for
export-cnn (seglinks-ids for cards, with DIR/seglinks-ids.probe: an input and the framework's outputs
on it) and, for pages, DIR/seglinks.onnx for the benchmark's peer. The whole detector's word figures
on held-out renders come from detector_figures.py, on cut cards from card_text_figures.py.
"""

import json
import os
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import renders
import training
from graph import Graph

STRIDES = (8, 16)
OUTPUTS = ("segments8", "segments16")
MIN_SIDE = 512
CROP = 192
# Word heights taught on each map, in network-input pixels.
HEIGHTS = ((3.0, 28.0), (20.0, 1e9))
WITHIN = ((-1, -1), (0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0))
CROSS = ((0, 0), (1, 0), (0, 1), (1, 1))
KINDS = {
    "page": {"train": {"page": (600000, 320)}, "held_out": ("page", 700000, 12), "file": "seglinks",
             "widths": (16, 32, 64, 96), "steps": 3000, "threads": 4},
    "card": {"train": {"idface": (610000, 600), "page": (620000, 80), "cards": (630000, 700)},
             "held_out": ("idface", 710000, 12), "file": "seglinks-ids", "widths": (24, 48, 96, 128), "steps": 10000,
             "threads": 3},
}
# Cut-out cards per card of a "cards" scene, each cut by other corners.
CUTS = 2


def network(widths=(16, 32, 64, 96)):
    """widths: the channels at 1/2, 1/4, 1/8 and 1/16 of the input."""
    w2, w4, w8, w16 = widths
    g = Graph([("image", 3)])

    def conv(name, src, cin, cout, k=1, stride=1, dilation=1, groups=1):
        c = g.conv(name, src, cin, cout, k, stride=stride, padding=dilation * (k // 2), dilation=dilation,
                   groups=groups, bias=False)
        return g.relu(name + "_relu", g.bn(name + "_bn", c, cout))

    def depthwise(name, src, cin, cout, stride=1, dilation=1):
        x = conv(name + "_dw", src, cin, cin, 3, stride=stride, dilation=dilation, groups=cin)
        return conv(name + "_pw", x, cin, cout)

    x = conv("stem", "image", 3, w2, 3, stride=2)  # 1/2
    x = depthwise("b1", x, w2, w4, stride=2)  # 1/4
    x = depthwise("b2", x, w4, w4)
    x = depthwise("b3", x, w4, w8, stride=2)  # 1/8
    x = depthwise("b4", x, w8, w8, dilation=2)
    eighth = depthwise("b5", x, w8, w8, dilation=4)
    x = depthwise("b6", eighth, w8, w16, stride=2)  # 1/16
    x = depthwise("b7", x, w16, w16, dilation=2)
    sixteenth = depthwise("b8", x, w16, w16, dilation=4)
    x = g.concat("m8", [g.upsample("u8", sixteenth, 2, "bilinear"), eighth])
    x = depthwise("h8", x, w16 + w8, w8)
    g.output(OUTPUTS[0], g.conv("head8", x, w8, 23, 1))
    x = depthwise("h16", sixteenth, w16, w16, dilation=2)
    g.output(OUTPUTS[1], g.conv("head16", x, w16, 31, 1))
    return g


def word_geometry(quad):
    """Start and end of the centre line, its unit direction and the height of the word."""
    start = (quad[0] + quad[3]) / 2
    end = (quad[1] + quad[2]) / 2
    length = float(np.linalg.norm(end - start))
    height = float(np.linalg.norm((quad[3] + quad[2]) / 2 - (quad[0] + quad[1]) / 2))
    direction = (end - start) / length if length > 0 else np.float32([1, 0])
    return start, length, direction, height


def layer_targets(words, shape, layer):
    """Per cell of one map: the owning word (-1 for none), the segment score target and the five
    geometry targets."""
    stride = STRIDES[layer]
    anchor = 1.5 * stride
    rows, cols = shape[0] // stride, shape[1] // stride
    cx = (np.arange(cols) * stride + stride // 2).astype(np.float32)[None, :].repeat(rows, 0)
    cy = (np.arange(rows) * stride + stride // 2).astype(np.float32)[:, None].repeat(cols, 1)
    owner = np.full((rows, cols), -1, np.int32)
    best = np.full((rows, cols), np.inf, np.float32)
    geometry = np.zeros((5, rows, cols), np.float32)
    low, high = HEIGHTS[layer]
    for index, (start, length, direction, height) in enumerate(words):
        if not low <= height < high or length <= 0:
            continue
        band = max(0.3 * height, stride / 2)
        along = (cx - start[0]) * direction[0] + (cy - start[1]) * direction[1]
        across = -(cx - start[0]) * direction[1] + (cy - start[1]) * direction[0]
        closeness = np.abs(across) / height
        mine = (along >= 0) & (along <= length) & (np.abs(across) <= band) & (closeness < best)
        if not mine.any():
            continue
        owner[mine] = index
        best[mine] = closeness[mine]
        first = np.maximum(0, along - stride)
        last = np.minimum(length, along + stride)
        middle = (first + last) / 2
        px = start[0] + direction[0] * middle
        py = start[1] + direction[1] * middle
        values = [(px - cx) / anchor, (py - cy) / anchor, np.log(np.maximum(last - first, 1) / anchor),
                  np.full_like(cx, np.log(height / anchor)),
                  np.full_like(cx, np.arctan2(direction[1], direction[0]))]
        for channel, value in enumerate(values):
            geometry[channel][mine] = value[mine]
    return owner, geometry


def link_targets(owner, child_owner=None):
    """Within-layer link labels (8 per cell) and, given the denser map's owners, cross-link labels
    (4 per cell): 1 when both cells belong to one word."""
    rows, cols = owner.shape
    padded = np.pad(owner, 1, constant_values=-1)
    within = np.stack([(padded[1 + dy:1 + dy + rows, 1 + dx:1 + dx + cols] == owner) & (owner >= 0)
                       for dx, dy in WITHIN]).astype(np.float32)
    if child_owner is None:
        return within, None
    children = np.full((2 * rows, 2 * cols), -1, np.int32)
    h, w = min(child_owner.shape[0], 2 * rows), min(child_owner.shape[1], 2 * cols)
    children[:h, :w] = child_owner[:h, :w]
    cross = np.stack([(children[dy::2, dx::2][:rows, :cols] == owner) & (owner >= 0)
                      for dx, dy in CROSS]).astype(np.float32)
    return within, cross


def sample_targets(quads, shape, offset):
    words = [word_geometry(quad - np.float32(offset)) for quad in quads]
    owners, geometries = zip(*(layer_targets(words, shape, layer) for layer in range(len(STRIDES))))
    within0, _ = link_targets(owners[0])
    within1, cross1 = link_targets(owners[1], owners[0])
    return [(owners[0], geometries[0], within0, None), (owners[1], geometries[1], within1, cross1)]


def card_side(rng):
    """The shorter side of a card at the detector's input: a card cut out of a photograph keeps its
    own size up to MIN_SIDE (the detector only shrinks), down to about a hundred pixels."""
    return min(MIN_SIDE, float(np.exp(rng.uniform(np.log(100), np.log(640)))))


def training_scale(truth, rng, kind):
    """A scale that gives the words a height of 12 to 40 pixels: at a stride of 8 the gaps between
    words (about half their height) are then wider than a cell, so that segments and links can
    tell words apart; smaller text the detector sees as lines. A card face is scaled as the detector
    sees a cut-out card (card_side)."""
    if kind == "idface":
        return card_side(rng) / min(truth["width"], truth["height"])
    heights = [word_geometry(np.array(w["quad"], np.float32).reshape(4, 2))[3] for w in truth["words"]]
    height = float(np.median(heights)) if heights else 20.0
    return float(np.exp(rng.uniform(np.log(12), np.log(40)))) / max(height, 1.0)


def colour_samples(folder):
    """(RGB image, ground truth) of every image of the folder, in the renderer's order."""
    with open(os.path.join(folder, "truth.json")) as stream:
        truths = json.load(stream)
    for truth in truths:
        image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
        yield cv2.cvtColor(image, cv2.COLOR_BGR2RGB), truth


def cut_card(image, corners, words, rng):
    """A card of a scene cut out as the document crop cuts it: by corners a little off the true ones
    (a margin of background, a slight turn, perspective left over), rectified to the mean lengths of
    its opposite sides with the border repeated, at times a quarter turn on top; then sized as the
    detector sizes it. The image and the quadrangles of the words on it."""
    centre = corners.mean(axis=0)
    diagonal = float(np.linalg.norm(corners[2] - corners[0]))
    turn = np.deg2rad(rng.uniform(-4, 4))
    rotation = np.float32([[np.cos(turn), -np.sin(turn)], [np.sin(turn), np.cos(turn)]])
    cut = (corners - centre) @ rotation.T * rng.uniform(0.97, 1.08) + centre
    cut += rng.normal(0, rng.uniform(0, 0.015) * diagonal, cut.shape)
    width = (np.linalg.norm(cut[1] - cut[0]) + np.linalg.norm(cut[2] - cut[3])) / 2
    height = (np.linalg.norm(cut[3] - cut[0]) + np.linalg.norm(cut[2] - cut[1])) / 2
    scale = min(1.0, MIN_SIDE / min(width, height))
    size = (max(16, int(round(width * scale))), max(16, int(round(height * scale))))
    target = np.float32([[0, 0], [size[0], 0], [size[0], size[1]], [0, size[1]]])
    matrix = cv2.getPerspectiveTransform(np.float32(cut), target)
    card = cv2.warpPerspective(image, matrix, size, flags=cv2.INTER_AREA if scale < 1 else cv2.INTER_LINEAR,
                               borderMode=cv2.BORDER_REPLICATE)
    quads = [cv2.perspectiveTransform(w.reshape(1, 4, 2), matrix).reshape(4, 2) for w in words]
    # The words on the cut, a neighbour's that show in its margin among them.
    quads = [q for q in quads if np.all((0 <= q.mean(axis=0)) & (q.mean(axis=0) < size))]
    if rng.uniform() < 0.1:
        # A quarter turn clockwise: (x, y) goes to (h - y, x).
        card = np.ascontiguousarray(np.rot90(card, -1))
        quads = [np.stack([size[1] - q[:, 1], q[:, 0]], axis=1) for q in quads]
    return card, quads


def scaled_samples(folder, kind, rng):
    """(image, word quadrangles) of each sample of the folder as the network should see it: pages
    and card faces scaled (training_scale), the cards of scenes cut out (cut_card)."""
    for image, truth in colour_samples(folder):
        words = [np.array(w["quad"], np.float32).reshape(4, 2) for w in truth["words"]]
        if kind == "cards":
            for corners in truth["cards"]:
                for _ in range(CUTS):
                    yield cut_card(image, np.float32(corners).reshape(4, 2), words, rng)
            continue
        scale = training_scale(truth, rng, kind)
        yield (cv2.resize(image, None, fx=scale, fy=scale,
                          interpolation=cv2.INTER_AREA if scale < 1 else cv2.INTER_LINEAR),
               [w * scale for w in words])


def training_set(folder, kind, rng):
    crops = []
    for scaled, words in scaled_samples(folder, kind, rng):
        height, width = scaled.shape[:2]
        fill = np.median(scaled.reshape(-1, 3), axis=0).astype(np.uint8)
        canvas = np.empty((max(height, CROP), max(width, CROP), 3), np.uint8)
        canvas[:] = fill
        canvas[:height, :width] = scaled
        for _ in range(4):
            y = int(rng.integers(0, (canvas.shape[0] - CROP) // 16 + 1)) * 16
            x = int(rng.integers(0, (canvas.shape[1] - CROP) // 16 + 1)) * 16
            crop = np.ascontiguousarray(canvas[y:y + CROP, x:x + CROP])
            crops.append((crop, sample_targets(words, crop.shape, (x, y))))
    return crops


def stack(crops, index):
    images = torch.from_numpy(np.stack([crops[i][0] for i in index])).permute(0, 3, 1, 2).float() / 255.0
    layers = []
    for layer in range(len(STRIDES)):
        owner = torch.from_numpy(np.stack([crops[i][1][layer][0] for i in index]))
        geometry = torch.from_numpy(np.stack([crops[i][1][layer][1] for i in index]))
        within = torch.from_numpy(np.stack([crops[i][1][layer][2] for i in index]))
        cross = None
        if layer > 0:
            cross = torch.from_numpy(np.stack([crops[i][1][layer][3] for i in index]))
        layers.append((owner, geometry, within, cross))
    return images, layers


def pair_loss(logits, labels, mask):
    """Cross-entropy of (negative, positive) logit pairs: logits (N, 2K, H, W), labels (N, K, H, W),
    the positive and the negative labels of the masked cells weighing alike (links between words are
    few beside those within them)."""
    n, k2, h, w = logits.shape
    pairs = logits.view(n, k2 // 2, 2, h, w)
    losses = F.cross_entropy(pairs.permute(0, 1, 3, 4, 2).reshape(-1, 2), labels.reshape(-1).long(),
                             reduction="none").view(labels.shape)
    weights = mask.unsqueeze(1).expand_as(labels).float()
    positive = weights * labels
    negative = weights * (1 - labels)
    return ((losses * positive).sum() / positive.sum().clamp(min=1) +
            (losses * negative).sum() / negative.sum().clamp(min=1)) / 2


def loss_of(outputs, layers):
    total = 0
    for layer, (output, (owner, geometry, within, cross)) in enumerate(zip(outputs, layers)):
        positive = owner >= 0
        # Segment scores: every positive and the hardest negatives, three for each positive (the
        # cells in the gaps between words, which the easy background would drown).
        scores = F.cross_entropy(output[:, 0:2], positive.long(), reduction="none")
        count = int(positive.sum().clamp(min=1))
        negatives = scores[~positive]
        hardest = torch.topk(negatives, min(3 * count, negatives.numel())).values
        total = total + (scores[positive].sum() + hardest.sum()) / (count + hardest.numel())
        if positive.any():
            mask = positive.unsqueeze(1).expand(-1, 5, -1, -1)
            total = total + F.smooth_l1_loss(output[:, 2:7][mask], geometry[mask], beta=0.2)
            total = total + pair_loss(output[:, 7:23], within, positive)
            if cross is not None:
                total = total + pair_loss(output[:, 23:31], cross, positive)
    return total


def main():
    parser = training.arguments(steps=None, threads=None)
    parser.add_argument("--kind", choices=sorted(KINDS), default="page")
    parser.add_argument("--widths", type=int, nargs=4, help="the network's channels at 1/2 to 1/16")
    args = parser.parse_args()
    setting = KINDS[args.kind]
    args.steps = args.steps or setting["steps"]
    args.threads = args.threads or setting["threads"]

    torch.set_num_threads(args.threads)
    # Denormal weights late in training would slow every step many times over.
    torch.set_flush_denormal(True)
    torch.manual_seed(args.seed)
    torch.use_deterministic_algorithms(True)
    rng = np.random.default_rng(args.seed)

    held_kind, held_seed, held_count = setting["held_out"]
    jobs = [(kind, seed, count, os.path.join(args.work, "renders", f"{kind}-{seed}-{count}"))
            for kind, (seed, count) in setting["train"].items()]
    jobs.append((held_kind, held_seed, held_count,
                 os.path.join(args.work, "renders", f"{held_kind}-held-out-{held_seed}-{held_count}")))
    started = time.time()
    renders.render_all(args.render, jobs, args.photographs)
    print(f"rendering took {time.time() - started:.0f} s", flush=True)
    crops = []
    for job in jobs[:-1]:
        crops += training_set(job[3], job[0], rng)
    print(f"training crops: {len(crops)}", flush=True)

    model = network(tuple(args.widths or setting["widths"]))
    print(f"parameters: {sum(p.numel() for p in model.parameters())}", flush=True)
    optimiser = torch.optim.Adam(model.parameters(), lr=3e-3)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=3e-3, total_steps=args.steps)
    batch = 8
    started = time.time()
    model.train()
    for step in range(args.steps):
        index = rng.integers(0, len(crops), batch)
        images, layers = stack(crops, index)
        flip = (torch.rand(batch, 1, 1, 1) < 0.2).float()
        images = images * (1 - flip) + (1 - images) * flip
        loss = loss_of(model(images), layers)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 200 == 0 or step == args.steps - 1:
            print(f"step {step} loss {loss.item():.4f} ({time.time() - started:.0f} s)", flush=True)
    model.eval()
    print(f"training took {time.time() - started:.0f} s", flush=True)

    name = os.path.join(args.work, setting["file"])
    fields = [["int32", len(STRIDES)]] + [["int32", s] for s in STRIDES]
    fields += [["int32", len(OUTPUTS)]] + [["string", o] for o in OUTPUTS]
    fields += [["int32", 0], ["int32", MIN_SIDE]]
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
                          "size": [0, 0]},
                  record={"class": "Image.Analysis.FindText.SeglinksMetaparams", "version": 0, "fields": fields})
    if args.kind != "page":
        # A probe of a small card's size for the engine's equivalence test: random colours, seeded.
        neutral.write_probe(model, torch.rand(1, 3, 96, 160, generator=torch.Generator().manual_seed(5)),
                            os.path.join(args.work, setting["file"] + ".probe"))
        return
    # The same weights for the benchmark's peer (OpenCV's dnn).
    dummy = torch.zeros(1, 3, MIN_SIDE, MIN_SIDE * 3 // 2)
    torch.onnx.export(model, dummy, name + ".onnx", input_names=["image"], output_names=list(OUTPUTS),
                      opset_version=11)


if __name__ == "__main__":
    main()
