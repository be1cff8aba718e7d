"""The passport crop's keypoint network ("Image.PassportCrop.6Points.cnnmodel"): six keypoints of an
opened passport (x then y of each, in -1 ... 1 across the image) regressed from the image stretched to
SIZE x SIZE, trained on rendered spreads in every quarter turn, exported through the neutral file with
a probe input and the framework's output on it.

    /usr/bin/python3 tools/train/passport.py --render RENDER --work DIR --seed 1

Prints the loss as it trains, then the share of held-out spreads whose six keypoints all lie within
3 % of the page diagonal; writes DIR/passport.json (+ .weights) for export-cnn and DIR/passport.probe
(the engine's equivalence test data: an input and the keypoints on it) and DIR/passport.onnx for the
benchmark's peer.
"""

import json
import os

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import training
from graph import Graph

SIZE = 192
# Seeds of the renders: training and held-out sets never share one.
TRAIN = [("passport", 1200000 + 500 * i, 500) for i in range(4)]
HELD_OUT = [("passport", 1300000, 100)]


def network():
    g = Graph([("image", 3)])

    def block(name, src, cin, cout, stride=1):
        c = g.conv(name, src, cin, cout, 3, stride=stride, padding=1, bias=False)
        return g.relu(name + "_relu", g.bn(name + "_bn", c, cout))

    x = block("c1", "image", 3, 16, stride=2)  # 96
    x = block("c2", x, 16, 32, stride=2)  # 48
    x = block("c3", x, 32, 48, stride=2)  # 24
    x = block("c3b", x, 48, 48)
    x = block("c4", x, 48, 64, stride=2)  # 12
    x = block("c4b", x, 64, 64)
    x = block("c5", x, 64, 96, stride=2)  # 6
    x = g.relu("fc1_relu", g.fc("fc1", x, (96, 6, 6), 128))
    g.output("keypoints", g.tanh("normalised", g.fc("fc2", x, (128, 1, 1), 12)))
    return g


def spreads(folder):
    """(image SIZE x SIZE RGB as the engine's filler stretches it, 12 keypoint coordinates in -1 ... 1)."""
    with open(os.path.join(folder, "truth.json")) as stream:
        truths = json.load(stream)
    for truth in truths:
        image = cv2.imread(os.path.join(folder, truth["image"]), cv2.IMREAD_COLOR)
        height, width = image.shape[:2]
        stretched = cv2.cvtColor(cv2.resize(image, (SIZE, SIZE), interpolation=cv2.INTER_LINEAR),
                                 cv2.COLOR_BGR2RGB)
        points = np.array(truth["keypoints"], np.float32).reshape(6, 2)
        points = points / [width, height] * 2 - 1
        yield stretched, points.ravel()


def data(folders):
    images, targets = [], []
    for folder in folders:
        for image, points in spreads(folder):
            images.append(image)
            targets.append(points)
    x = torch.from_numpy(np.stack(images)).permute(0, 3, 1, 2).contiguous()
    return x, torch.from_numpy(np.stack(targets))


def turned(inputs, targets, quarters):
    """The images turned counter-clockwise by the quarters, the keypoints with them."""
    if quarters == 0:
        return inputs, targets
    inputs = torch.rot90(inputs, quarters, dims=(2, 3))
    points = targets.view(-1, 6, 2)
    for _ in range(quarters):
        points = torch.stack([points[..., 1], -points[..., 0]], dim=-1)
    return inputs, points.reshape(-1, 12)


def within(predicted, targets, share=0.03):
    """Per spread: whether every keypoint lies within the share of the page diagonal (page 0's, from
    keypoint 0 to keypoint 4), in the pixels of SIZE x SIZE."""
    p = predicted.view(-1, 6, 2) * SIZE / 2
    t = targets.view(-1, 6, 2) * SIZE / 2
    diagonal = (t[:, 0] - t[:, 4]).norm(dim=1)
    error = (p - t).norm(dim=2).max(dim=1).values
    return error <= share * diagonal


def main():
    parser = training.arguments(steps=1600, threads=4)
    args = parser.parse_args()

    training.start(args)
    training_folders, held_out_folders = training.render_sets(args, TRAIN, HELD_OUT)
    x, y = data(training_folders)
    held_x, held_y = data(held_out_folders)
    print(f"training spreads: {len(x)}", flush=True)

    model = network()
    batch = 32

    def batch_loss():
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        gain = 0.7 + 0.6 * torch.rand(batch, 1, 1, 1)
        inputs = (inputs * gain + 0.2 * (torch.rand(batch, 1, 1, 1) - 0.5)).clamp(0, 1)
        inputs, targets = turned(inputs, y[index], int(torch.randint(0, 4, (1,))))
        return F.smooth_l1_loss(model(inputs).flatten(1), targets, beta=0.02) * 10

    training.fit(model, args.steps, 2e-3, batch_loss, 250)

    with torch.no_grad():
        passed = [float(within(model(t[0].float() / 255.0), t[1]).float().mean())
                  for t in (turned(held_x, held_y, q) for q in range(4))]
    print("held-out spreads with every keypoint within 3 % of the page diagonal, per quarter turn: " +
          ", ".join(f"{p:.3f}" for p in passed), flush=True)

    name = os.path.join(args.work, "passport")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3,
                          "size": [SIZE, SIZE]})
    neutral.write_probe(model, held_x[:2].float() / 255.0, name + ".probe")
    torch.onnx.export(model, torch.zeros(1, 3, SIZE, SIZE), name + ".onnx", input_names=["image"],
                      output_names=["keypoints"], opset_version=11)


if __name__ == "__main__":
    main()
