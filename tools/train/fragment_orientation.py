"""The fragment orientation network: which way the text of a short piece of a text line is turned.
Trained on pieces of rendered lines, evaluated on pieces of held-out renders, exported through the
neutral file.

    /usr/bin/python3 tools/train/fragment_orientation.py --render RENDER --work DIR --seed 1

Classes, as the orientation detector reads them: 0 upright ("HorizontalNormal"), 1 turned by 180
degrees ("HorizontalInverted"), 2 turned a quarter counter-clockwise ("VerticalNormal"), 3 turned a
quarter clockwise ("VerticalInverted"). The network sees the piece resized to SIDE x SIDE gray
pixels; its output "Prediction" is one object of four probabilities.

Prints the loss as it trains, then the held-out accuracies; writes DIR/fragment-orientation.json
(+ .weights) for export-cnn and DIR/fragment-orientation.onnx for the benchmark's peer.
"""

import os

import numpy as np
import torch

import classification
import fragments
import neutral
import renders
import training

SIDE = fragments.SIDE
# Seeds of the renders: training and held-out sets never share one.
TRAIN = [("page", 0, 60), ("page", 60, 60), ("page", 120, 60), ("line", 30000, 300)]
HELD_OUT = [("page", 100000, 24)]


def network():
    # Blocks at 32, 16, 8 and 4 pixels.
    return classification.network([16, 32, 48, 64], SIDE, SIDE, 4)


def data_set(folders, rng, pieces_per_line):
    images, labels = [], []
    for folder in folders:
        for image, truth in renders.samples(folder):
            for piece in fragments.line_pieces(image, truth, rng, pieces_per_line):
                for label in range(4):
                    images.append(fragments.network_input(fragments.turned(piece, label)))
                    labels.append(label)
    return torch.from_numpy(np.stack(images)).unsqueeze(1), torch.tensor(labels)


def accuracies(model, x, y):
    with torch.no_grad():
        predicted = torch.cat([model(x[i:i + 512].float() / 255.0) for i in range(0, len(x), 512)]).argmax(1)
        predicted = predicted.view(-1)
    overall = float((predicted == y).float().mean())
    horizontal = y < 2
    # Upright against inverted: the horizontal pieces, told apart by the two horizontal classes only.
    flipped = float((predicted[horizontal] == y[horizontal]).float().mean())
    return overall, flipped


def main():
    parser = training.arguments(steps=2500, threads=4)
    args = parser.parse_args()

    rng = training.start(args)
    training_folders, held_out_folders = training.render_sets(args, TRAIN, HELD_OUT)
    x, y = data_set(training_folders, rng, 3)
    held_x, held_y = data_set(held_out_folders, np.random.default_rng(100000), 2)
    print(f"training pieces: {len(x)}, held-out pieces: {len(held_x)}", flush=True)

    model = network()
    classification.train(model, x, y, args.steps, 64, 4)

    overall, flipped = accuracies(model, held_x, held_y)
    print(f"held-out accuracy, four classes: {overall:.4f}", flush=True)
    print(f"held-out accuracy, upright against inverted: {flipped:.4f}", flush=True)

    name = os.path.join(args.work, "fragment-orientation")
    neutral.write(model, name + ".json",
                  filler={"input": "image", "channels": [0], "scale": [1 / 255.0], "delta": [0.0],
                          "size": [SIDE, SIDE]})
    dummy = torch.zeros(1, 1, SIDE, SIDE)
    torch.onnx.export(model, dummy, name + ".onnx", input_names=["image"], output_names=["Prediction"],
                      opset_version=11)


if __name__ == "__main__":
    main()
