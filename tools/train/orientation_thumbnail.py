"""The thumbnail network of the orientation detector: whether the text lines of a whole page run in
rows (the page upright or turned by 180 degrees) or in columns (turned a quarter either way).
Trained on rendered pages in the four turns, evaluated on held-out renders, exported through the
neutral file.

    /usr/bin/python3 tools/train/orientation_thumbnail.py --render RENDER --work DIR --seed 1

The network sees the page resized to SIDE x SIDE gray pixels (as its image filler resizes it); its
output "ThumbnailClf::Orientation" is one object of two probabilities, row based first.

Prints the loss as it trains, then the held-out accuracy; writes DIR/orientation-thumbnail.json
(+ .weights) for export-cnn and DIR/orientation-thumbnail.onnx.
"""

import os

import cv2
import numpy as np
import torch

import classification
import neutral
import renders
import training
from graph import Graph

SIDE = 256
# Seeds of the renders: training and held-out sets never share one.
TRAIN = [("page", 0, 60), ("page", 60, 60), ("page", 120, 60), ("card", 20000, 60)]
HELD_OUT = [("page", 100000, 24)]
TURNS = [None, cv2.ROTATE_180, cv2.ROTATE_90_CLOCKWISE, cv2.ROTATE_90_COUNTERCLOCKWISE]


def network():
    g = Graph([("image", 1)])

    def block(name, src, cin, cout):
        return g.conv_bn_relu(name, src, cin, cout, stride=2)

    x = block("c1", "image", 1, 8)  # 128
    x = block("c2", x, 8, 16)  # 64
    x = block("c3", x, 16, 32)  # 32
    x = block("c4", x, 32, 32)  # 16
    x = block("c5", x, 32, 48)  # 8
    x = g.meanpool("mean", x, SIDE // 32)
    x = g.fc("directions", x, (48, 1, 1), 2)
    g.output("ThumbnailClf::Orientation", g.softmax("probabilities", x))
    return g


def data_set(folders):
    """Every page in the four turns: row based (0) upright and inverted, column based (1) turned."""
    images, labels = [], []
    for folder in folders:
        for image, _ in renders.samples(folder):
            for turn, rotation in enumerate(TURNS):
                turned = image if rotation is None else cv2.rotate(image, rotation)
                images.append(cv2.resize(turned, (SIDE, SIDE), interpolation=cv2.INTER_LINEAR))
                labels.append(0 if turn < 2 else 1)
    return torch.from_numpy(np.stack(images)).unsqueeze(1), torch.tensor(labels)


def accuracy(model, x, y):
    with torch.no_grad():
        predicted = torch.cat([model(x[i:i + 64].float() / 255.0) for i in range(0, len(x), 64)]).view(-1, 2)
    return float((predicted.argmax(1) == y).float().mean())


def main():
    parser = training.arguments(steps=1500, threads=4)
    args = parser.parse_args()

    training.start(args)
    training_folders, held_out_folders = training.render_sets(args, TRAIN, HELD_OUT)
    x, y = data_set(training_folders)
    held_x, held_y = data_set(held_out_folders)
    print(f"training pages: {len(x)}, held-out pages: {len(held_x)} (each in four turns)", flush=True)

    model = network()
    classification.train(model, x, y, args.steps, 32, 2)
    print(f"held-out accuracy, rows against columns: {accuracy(model, held_x, held_y):.4f}", flush=True)

    name = os.path.join(args.work, "orientation-thumbnail")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0], "scale": [1 / 255.0], "delta": [0.0],
                          "size": [SIDE, SIDE]})
    dummy = torch.zeros(1, 1, SIDE, SIDE)
    torch.onnx.export(model, dummy, name + ".onnx", input_names=["image"],
                      output_names=["ThumbnailClf::Orientation"], opset_version=11)


if __name__ == "__main__":
    main()
