"""The Lantern ID crop's card network: a card heat map (one detection logit per 4 x 4 input pixels;
the crop's segmentator takes its sigmoid) trained on rendered card scenes, exported through the
neutral file with a probe input and the framework's output on it.

    /usr/bin/python3 tools/train/cards.py --render RENDER --work DIR --seed 1 --photographs LIST \
        --man-made-photographs LIST --validation-photographs LIST LIST [--fine-tune ONNX]

Trains on scenes over both background lists (the man-made one full of straight edges, as desks and
offices are). With --fine-tune it goes on from the weights of an earlier network (its ONNX, where
torch folded each batch normalisation into its convolution) at a low rate, on fewer of those card
scenes mixed with images that hold no card (pages, text scenes and street photographs), which the
network must leave dark. Prints the loss as it trains, then the pixel IoU of the cards on validation scenes over
other photographs (one set per --validation-photographs list; the crop's held-out scenes use yet
others); writes DIR/cards.json
(+ .weights) for export-cnn, DIR/cards.probe (the engine's equivalence test data: an input and the
logits on it) and DIR/cards.onnx for the benchmark's peer.
"""

import os
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import onnx_weights
import renders
import training
from graph import Graph

FACTOR = 4  # input pixels per output pixel
STEP = 16  # input sides are multiples of this
MAX_SIDE = 384  # the longer side the crop prepares images to
CROP = (256, 192)
# Seeds of the renders: training and held-out sets never share one.
TRAIN = [("cards", 600000, 1400), ("cards", 610000, 1000), ("cards", 620000, 1000), ("cards", 630000, 800),
         ("cards", 640000, 800)]
TRAIN_MAN_MADE = [("cards", 650000, 1000), ("cards", 660000, 1000), ("cards", 670000, 1000)]
# Fine-tuning: card scenes of the training seeds and images without a card, none of them held out.
FINE_TUNE = [("cards", 600000, 400), ("cards", 600400, 400)]
FINE_TUNE_MAN_MADE = [("cards", 650000, 120), ("cards", 650120, 120), ("cards", 650240, 120)]
NO_CARDS = [("page", 4100000, 200), ("page", 4100200, 200), ("scene", 4110000, 300), ("photo", 4120000, 150)]
# Crops without a card in each fine-tuning batch of 16: enough to keep pages dark, few enough that
# the cards keep most of the batch.
NO_CARDS_A_BATCH = 4
# One set per validation list, in the order of --validation-photographs.
VALIDATION = [("cards", 720000, 100), ("cards", 730000, 100)]


def network():
    g = Graph([("image", 3)])

    def block(name, src, cin, cout, stride=1, dilation=1):
        c = g.conv(name, src, cin, cout, 3, stride=stride, padding=dilation, dilation=dilation, bias=False)
        return g.relu(name + "_relu", g.bn(name + "_bn", c, cout))

    x = block("c1", "image", 3, 16, stride=2)  # 1/2
    low = block("c2", x, 16, 32, stride=2)  # 1/4
    x = block("c3", low, 32, 48, stride=2)  # 1/8
    x = block("c4", x, 48, 64, stride=2)  # 1/16
    x = block("c5", x, 64, 64, dilation=2)
    x = block("c6", x, 64, 64, dilation=4)
    x = g.relu("reduce_relu", g.bn("reduce_bn", g.conv("reduce", x, 64, 32, 1, bias=False), 32))
    x = g.upsample("up", x, 4, "bilinear")  # 1/4
    x = g.concat("merge", [x, low])
    x = block("c7", x, 64, 32)
    g.output("cards", g.conv("score", x, 32, 1, 1))
    return g


def load_folded(model, path):
    """The weights of an earlier network's ONNX: each convolution's folded weights and free terms go
    to the convolution and the batch normalisation after it, whose statistics are left the identity
    (and must stay frozen while the network learns)."""
    folded = onnx_weights.convolutions(path)
    convs = [node for node in model.nodes if node.kind == "conv"]
    if len(folded) != len(convs):
        raise ValueError(f"{path}: {len(folded)} convolutions, the network has {len(convs)}")
    norms = {node.inputs[0]: node.module for node in model.nodes if node.kind == "bn"}
    with torch.no_grad():
        for node, (weight, bias) in zip(convs, folded):
            if tuple(node.module.weight.shape) != weight.shape:
                raise ValueError(f"{path}: {node.name} is {weight.shape}, not {tuple(node.module.weight.shape)}")
            node.module.weight.copy_(torch.from_numpy(weight))
            if node.name in norms:
                norm = norms[node.name]
                norm.weight.fill_(1.0)
                norm.bias.copy_(torch.from_numpy(bias))
                norm.running_mean.zero_()
                norm.running_var.fill_(1.0 - norm.eps)
            else:
                node.module.bias.copy_(torch.from_numpy(bias))
    return list(norms.values())


def working_size(width, height):
    """The size the crop's pre-processor gives an image: the longer side MAX_SIDE at most, both sides
    multiples of STEP."""
    scale = min(1.0, MAX_SIDE / max(width, height))

    def align(side):
        return max(STEP, int(round(side * scale / STEP)) * STEP)

    return align(width), align(height)


# Loss weights of target cells: the line between touching cards (which alone keeps them apart on
# the heat map) and the cells along every card's outline (where the crop reads the card's corners).
GAP_WEIGHT = 40.0
OUTLINE_WEIGHT = 3.0


def scene(folder, truth):
    """The scene at its working size (RGB), the card target at 1/FACTOR of it and its loss weights."""
    image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
    width, height = working_size(image.shape[1], image.shape[0])
    sx, sy = width / image.shape[1], height / image.shape[0]
    image = cv2.cvtColor(cv2.resize(image, (width, height), interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2RGB)
    full = np.zeros((height, width), np.uint8)
    cards = truth.get("cards", [])
    for card in cards:
        quad = np.array(card, np.float64).reshape(4, 2) * [sx, sy]
        cv2.fillConvexPoly(full, np.round(quad * 16).astype(np.int32), 255, cv2.LINE_AA, 4)
    small = (cv2.resize(full, (width // FACTOR, height // FACTOR), interpolation=cv2.INTER_AREA) >= 128)
    small = small.astype(np.uint8)
    weight = np.ones(small.shape, np.float32)
    quads = [np.array(card, np.float64).reshape(4, 2) * [sx, sy] / FACTOR for card in cards]
    for quad in quads:
        outline = np.round((quad - 0.5) * 16).astype(np.int32)
        cv2.polylines(weight, [outline], True, OUTLINE_WEIGHT, 2, cv2.LINE_8, 4)
    # Touching cards are kept apart by a four-connected line of background cells, those the edge they
    # share runs through, so that the heat map does not join them: no wider, as each cell of it is
    # taken from the cards.
    for first, second in truth.get("touching", []):
        a, b = quads[first], quads[second]
        edges = [(a[k], a[(k + 1) % 4]) for k in range(4)]
        others = [(b[k] + b[(k + 1) % 4]) / 2 for k in range(4)]
        start, end = min(edges, key=lambda e: min(np.linalg.norm((e[0] + e[1]) / 2 - m) for m in others))
        # A cell past both corners: else the cells round a corner join the two cards diagonally.
        along = (end - start) / max(np.linalg.norm(end - start), 1e-9)
        start, end = start - along, end + along
        # The cell of a point is the floor of its coordinates (cell k spans k ... k + 1).
        start, end = (tuple(int(np.floor(v)) for v in point) for point in (start, end))
        cv2.line(small, start, end, 0, 1, cv2.LINE_4)
        cv2.line(weight, start, end, GAP_WEIGHT, 1, cv2.LINE_4)
    return image, small.astype(np.float32), weight


def scenes(folder):
    import json
    with open(os.path.join(folder, "truth.json")) as stream:
        for truth in json.load(stream):
            yield scene(folder, truth)


def training_set(folders, rng):
    """Random crops of CROP (aligned to the output grid), two per scene, copied into arrays made
    once: a list of crops stacked at the end would hold them twice."""
    cw, ch = CROP
    import json
    count = 0
    for folder in folders:
        with open(os.path.join(folder, "truth.json")) as stream:
            count += 2 * len(json.load(stream))
    x = np.empty((count, ch, cw, 3), np.uint8)
    y = np.empty((count, ch // FACTOR, cw // FACTOR), np.float32)
    w = np.empty((count, ch // FACTOR, cw // FACTOR), np.float32)
    kept = 0
    for folder in folders:
        for image, target, weight in scenes(folder):
            height, width = image.shape[:2]
            if width < cw or height < ch:
                continue
            for _ in range(2):
                left = int(rng.integers(0, (width - cw) // FACTOR + 1)) * FACTOR
                top = int(rng.integers(0, (height - ch) // FACTOR + 1)) * FACTOR
                x[kept] = image[top:top + ch, left:left + cw]
                cells = (slice(top // FACTOR, (top + ch) // FACTOR), slice(left // FACTOR, (left + cw) // FACTOR))
                y[kept] = target[cells]
                w[kept] = weight[cells]
                kept += 1
    x = torch.from_numpy(x[:kept]).permute(0, 3, 1, 2)
    return x, torch.from_numpy(y[:kept]).unsqueeze(1), torch.from_numpy(w[:kept]).unsqueeze(1)


def evaluate(model, folder):
    """The pixel IoU of the cards over the folder's scenes, and the share of touching pairs whose two
    cards lie in different blobs of the heat map."""
    import json
    with open(os.path.join(folder, "truth.json")) as stream:
        truths = json.load(stream)
    intersection = union = 0.0
    pairs = apart = 0
    with torch.no_grad():
        for truth in truths:
            image, target, _ = scene(folder, truth)
            x = torch.from_numpy(image.astype(np.float32) / 255.0).permute(2, 0, 1)[None]
            predicted = model(x)[0, 0].numpy() > 0
            truth_cells = target > 0.5
            intersection += float(np.logical_and(predicted, truth_cells).sum())
            union += float(np.logical_or(predicted, truth_cells).sum())
            _, blobs = cv2.connectedComponents(predicted.astype(np.uint8), connectivity=8)
            original = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_UNCHANGED).shape
            scale = np.array([image.shape[1] / original[1], image.shape[0] / original[0]]) / FACTOR
            for pair in truth.get("touching", []):
                labels = []
                for card in pair:
                    centre = np.array(truth["cards"][card], np.float64).reshape(4, 2).mean(0) * scale
                    column, row = (int(v) for v in centre)
                    labels.append(blobs[min(row, blobs.shape[0] - 1), min(column, blobs.shape[1] - 1)])
                pairs += 1
                apart += int(labels[0] != 0 and labels[1] != 0 and labels[0] != labels[1])
    return intersection / max(union, 1.0), apart / max(pairs, 1)


def rendered(args, sets, photographs, label=""):
    """Renders every (kind, first seed, count) over the photographs into the work folder, but for
    those rendered before; their folders."""
    jobs = training.render_jobs(args, sets, label)
    renders.render_all(args.render, jobs, photographs)
    return [job[3] for job in jobs]


def main():
    parser = training.arguments(steps=6000, threads=3)
    parser.add_argument("--man-made-photographs", required=True, help="man-made background photographs")
    parser.add_argument("--validation-photographs", required=True, nargs=len(VALIDATION),
                        help="background photographs of each validation set")
    parser.add_argument("--fine-tune", help="the ONNX of the network to go on from")
    parser.add_argument("--rate", type=float, default=3e-3, help="the top learning rate")
    args = parser.parse_args()

    rng = training.start(args)
    if args.fine_tune:
        training_folders = rendered(args, FINE_TUNE, args.photographs)
        training_folders += rendered(args, FINE_TUNE_MAN_MADE, args.man_made_photographs)
        no_card_folders = rendered(args, NO_CARDS, args.photographs)
    else:
        training_folders, _ = training.render_sets(args, TRAIN, [])
        training_folders += rendered(args, TRAIN_MAN_MADE, args.man_made_photographs)
        no_card_folders = []
    validation_folders = [rendered(args, [job], photographs, "validation-")[0]
                          for job, photographs in zip(VALIDATION, args.validation_photographs)]
    x, y, w = training_set(training_folders, rng)
    card_crops = len(x)
    if no_card_folders:
        x, y, w = (torch.cat(pair) for pair in zip((x, y, w), training_set(no_card_folders, rng)))
    print(f"training crops: {len(x)} ({len(x) - card_crops} without a card), card pixels: {float(y.mean()):.3f}",
          flush=True)

    model = network()
    frozen = load_folded(model, args.fine_tune) if args.fine_tune else []
    batch = 16

    def batch_loss():
        for norm in frozen:
            norm.eval()
        if card_crops < len(x):
            index = torch.cat([torch.randint(0, card_crops, (batch - NO_CARDS_A_BATCH,)),
                               card_crops + torch.randint(0, len(x) - card_crops, (NO_CARDS_A_BATCH,))])
        else:
            index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        # Brightness and contrast, the light's colour, a horizontal flip.
        gain = (0.7 + 0.6 * torch.rand(batch, 1, 1, 1)) * (0.85 + 0.3 * torch.rand(batch, 3, 1, 1))
        shift = 0.2 * (torch.rand(batch, 1, 1, 1) - 0.5)
        inputs = (inputs * gain + shift).clamp(0, 1)
        targets, weights = y[index], w[index]
        if bool(torch.rand(1) < 0.5):
            inputs, targets, weights = inputs.flip(3), targets.flip(3), weights.flip(3)
        logits = model(inputs)
        loss_bce = F.binary_cross_entropy_with_logits(logits, targets, weights)
        probability = torch.sigmoid(logits)
        intersection = (probability * targets).sum()
        loss_dice = 1 - (2 * intersection + 1) / (probability.sum() + targets.sum() + 1)
        return loss_bce + loss_dice

    training.fit(model, args.steps, args.rate, batch_loss, 200)

    for folder, photographs in zip(validation_folders, args.validation_photographs):
        iou, apart = evaluate(model, folder)
        print(f"validation over {os.path.basename(photographs)}: card pixel IoU {iou:.4f}; touching pairs apart "
              f"on the heat map: {apart:.3f}", flush=True)

    name = os.path.join(args.work, "cards")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
                          "size": [0, 0]},
                  metaparams={"MaxImageSide": MAX_SIDE, "ImageSideStep": STEP, "OutputToInputFactor": FACTOR})
    # A probe of the working size's scale: random colours, seeded.
    neutral.write_probe(model, torch.rand(1, 3, 96, 128, generator=torch.Generator().manual_seed(5)),
                        name + ".probe")
    dummy = torch.zeros(1, 3, 288, 384)
    torch.onnx.export(model, dummy, name + ".onnx", input_names=["image"], output_names=["cards"], opset_version=11)

    torch.set_num_threads(1)
    with torch.no_grad():
        model(dummy)
        runs = 5
        started = time.time()
        for _ in range(runs):
            model(dummy)
    print(f"torch forward 384 x 288, one thread: {(time.time() - started) / runs * 1000:.1f} ms", flush=True)


if __name__ == "__main__":
    main()
