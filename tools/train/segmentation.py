"""The text / not-text pixel segmentation network: trained on rendered pages, scenes, cards and
lines, evaluated on held-out renders, exported through the neutral file.

    /usr/bin/python3 tools/train/segmentation.py --render RENDER --work DIR --seed 1

Prints the loss as it trains, then the held-out pixel F-measures; writes DIR/text-segmentation.json
(+ .weights) for export-cnn and DIR/text-segmentation.onnx for the benchmark's peer.
"""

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

FACTOR = 4  # input pixels per output pixel
STEP = 8  # input sides are multiples of this
CROP = 128
# Seeds of the renders: training and held-out sets never share one.
TRAIN = [("page", 0, 400), ("scene", 10000, 600), ("card", 20000, 150), ("line", 30000, 150)]
HELD_OUT = [("page", 100000, 16), ("scene", 110000, 16)]


def network():
    g = Graph([("image", 1)])

    def block(name, src, cin, cout, stride=1, dilation=1):
        c = g.conv(name, src, cin, cout, 3, stride=stride, padding=dilation, dilation=dilation, bias=False)
        return g.relu(name + "_relu", g.bn(name + "_bn", c, cout))

    x = block("c1", "image", 1, 16, stride=2)  # 1/2
    low = block("c2", x, 16, 24, stride=2)  # 1/4
    x = block("c3", low, 24, 48, stride=2)  # 1/8
    x = block("c4", x, 48, 64)
    x = block("c5", x, 64, 64, dilation=2)
    x = block("c6", x, 64, 64, dilation=4)
    x = g.relu("reduce_relu", g.bn("reduce_bn", g.conv("reduce", x, 64, 16, 1, bias=False), 16))
    x = g.upsample("up", x, 2, "bilinear")  # 1/4
    x = g.concat("merge", [x, low])
    x = block("c7", x, 40, 24)
    g.output("text", g.sigmoid("probability", g.conv("score", x, 24, 1, 1)))
    return g


def crops(image, target, count, rng):
    """Random crops of CROP pixels (aligned to the output grid) and their targets."""
    height, width = image.shape
    if height < CROP or width < CROP:
        padded = np.full((max(height, CROP), max(width, CROP)), int(np.median(image)), np.uint8)
        padded[:height, :width] = image
        padded_target = np.zeros((padded.shape[0] // FACTOR, padded.shape[1] // FACTOR), np.float32)
        padded_target[:target.shape[0], :target.shape[1]] = target
        image, target = padded, padded_target
        height, width = image.shape
    result = []
    for _ in range(count):
        y = int(rng.integers(0, (height - CROP) // FACTOR + 1)) * FACTOR
        x = int(rng.integers(0, (width - CROP) // FACTOR + 1)) * FACTOR
        result.append((image[y:y + CROP, x:x + CROP],
                       target[y // FACTOR:(y + CROP) // FACTOR, x // FACTOR:(x + CROP) // FACTOR]))
    return result


def training_set(folders, rng):
    images, targets = [], []
    for folder in folders:
        for image, truth in renders.samples(folder):
            target = renders.text_target(truth, image.shape[0], image.shape[1], FACTOR)
            for crop, crop_target in crops(image, target, 8, rng):
                images.append(crop)
                targets.append(crop_target)
    x = torch.from_numpy(np.stack(images)).unsqueeze(1)
    y = torch.from_numpy(np.stack(targets)).unsqueeze(1)
    return x, y


def prepared(image):
    """The network's input: the image cut to multiples of STEP, scaled to [0, 1]."""
    height, width = (image.shape[0] // STEP) * STEP, (image.shape[1] // STEP) * STEP
    return torch.from_numpy(image[:height, :width].astype(np.float32) / 255.0)[None, None]


def evaluate(model, folder):
    scores = []
    with torch.no_grad():
        for image, truth in renders.samples(folder):
            x = prepared(image)
            probability = model(x)[0, 0].numpy()
            target = renders.text_target(truth, x.shape[2], x.shape[3], FACTOR) > 0.5
            scores.append(renders.f_measure(probability > 0.5, target))
    return float(np.mean(scores))


def draw_picture(model, image_file, out_file):
    """The image beside itself with the cells the network takes for text tinted red."""
    colour = cv2.imread(image_file, cv2.IMREAD_COLOR)
    x = prepared(cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY))
    with torch.no_grad():
        probability = model(x)[0, 0].numpy()
    colour = colour[:x.shape[2], :x.shape[3]]
    mask = cv2.resize((probability > 0.5).astype(np.uint8), (colour.shape[1], colour.shape[0]),
                      interpolation=cv2.INTER_NEAREST) > 0
    tinted = colour.copy()
    tinted[mask] = (0.4 * tinted[mask] + 0.6 * np.array([0, 0, 255])).astype(np.uint8)
    both = np.hstack([colour, tinted])
    scale = 960 / both.shape[1]
    cv2.imwrite(out_file, cv2.resize(both, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA))


def main():
    parser = training.arguments(steps=2500, threads=6)
    parser.add_argument("--picture", nargs=2, metavar=("IMAGE", "OUT"),
                        help="draw the text the network finds in IMAGE into OUT (PNG)")
    args = parser.parse_args()

    rng = training.start(args)
    training_folders, held_out_folders = training.render_sets(args, TRAIN, HELD_OUT)
    x, y = training_set(training_folders, rng)
    positive = float(y.mean())
    print(f"training crops: {len(x)}, text pixels: {positive:.3f}", flush=True)

    model = network()
    batch = 32

    def batch_loss():
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        # Polarity and contrast augmentation.
        flip = (torch.rand(batch, 1, 1, 1) < 0.3).float()
        inputs = inputs * (1 - flip) + (1 - inputs) * flip
        targets = y[index]
        output = model(inputs)
        loss_bce = F.binary_cross_entropy(output, targets, weight=1 + 2 * targets)
        intersection = (output * targets).sum()
        loss_dice = 1 - (2 * intersection + 1) / (output.sum() + targets.sum() + 1)
        return loss_bce + loss_dice

    training.fit(model, args.steps, 3e-3, batch_loss, 250)

    figures = {}
    for (kind, _, _), folder in zip(HELD_OUT, held_out_folders):
        figures[kind] = evaluate(model, folder)
        print(f"held-out {kind} pixel F-measure: {figures[kind]:.4f}", flush=True)

    if args.picture:
        draw_picture(model, *args.picture)

    name = os.path.join(args.work, "text-segmentation")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0], "scale": [1 / 255.0], "delta": [0.0], "size": [0, 0]},
                  metaparams={"MaxImageSide": 2048, "ImageSideStep": STEP, "OutputToInputFactor": FACTOR})
    dummy = torch.zeros(1, 1, 768, 1024)
    torch.onnx.export(model, dummy, name + ".onnx", input_names=["image"], output_names=["text"], opset_version=11)

    torch.set_num_threads(1)
    with torch.no_grad():
        model(dummy)
        runs = 5
        started = time.time()
        for _ in range(runs):
            model(dummy)
    print(f"torch forward 1024 x 768, one thread: {(time.time() - started) / runs * 1000:.1f} ms", flush=True)


if __name__ == "__main__":
    main()
