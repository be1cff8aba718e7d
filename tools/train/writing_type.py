"""The writing-type network: in which writing system a short piece of a text line is written.
Trained on pieces of rendered lines of every writing class (the renderer's kind "writing") and on
their words cut as the classifier cuts them, evaluated on the same of held-out lines, exported
through the neutral file.

    /usr/bin/python3 tools/train/writing_type.py --render RENDER --work DIR --seed 1

Classes, as the writing-type classifier reads them: 0 Arabic, 1 Armenian, 2 Bangla, 3 Burmese, 4
Cyrillic, Greek and Latin, 5 Chinese and Japanese, 6 Georgian, 7 Hebrew, 8 Korean, 9 Thai, 10 digits
("Numeric"). Render sample s is a line of class s % 11. The network sees the piece resized to WIDTH x
HEIGHT gray pixels; its output "Prediction" is one object of eleven probabilities.

Prints the loss as it trains, then the held-out accuracy of every class; writes DIR/writing-type.json
(+ .weights) for export-cnn.
"""

import os

import cv2
import numpy as np
import torch

import classification
import fragments
import neutral
import renders
import training

WIDTH, HEIGHT = 128, 32  # the network's input
CLASSES = 11
NAMES = ["arabic", "armenian", "bangla", "burmese", "cgl", "cj", "georgian", "hebrew", "korean", "thai",
         "numeric"]
# Seeds of the renders: training and held-out sets never share one (the tests hold out 1000000 on).
TRAIN = [("writing", 0, 4400), ("writing", 4400, 4400)]
HELD_OUT = [("writing", 900000, 880)]


def network():
    # Blocks at 16 x 64, 8 x 32, 4 x 16 and 2 x 8 pixels.
    return classification.network([16, 24, 48, 64], HEIGHT, WIDTH, CLASSES)


def network_input(piece):
    """What the network's image filler makes of the piece (before scaling to [0, 1])."""
    return cv2.resize(piece, (WIDTH, HEIGHT), interpolation=cv2.INTER_LINEAR)


def word_pieces(image, truth, rng):
    """The words of the sample as the classifier cuts them: the word's box grown across the text by
    5 to 15 % of its height, when it is at least 5 pixels high and three times as long."""
    pieces = []
    for word in truth["words"]:
        q = np.array(word["quad"], np.float64).reshape(4, 2)
        left, top = q.min(axis=0)
        right, bottom = q.max(axis=0)
        height = bottom - top
        if height < 5 or right - left < 3 * height:
            continue
        grow = rng.uniform(0.05, 0.15) * height
        y0, y1 = int(max(0, round(top - grow))), int(min(image.shape[0], round(bottom + grow)))
        pieces.append(image[y0:y1, int(left):int(round(right))])
    return pieces


def data_set(folders, rng, pieces_per_line):
    images, labels = [], []
    for folder in folders:
        for image, truth in renders.samples(folder):
            label = int(os.path.splitext(truth["image"])[0]) % CLASSES
            for piece in fragments.line_pieces(image, truth, rng, pieces_per_line) + word_pieces(image, truth, rng):
                images.append(network_input(piece))
                labels.append(label)
    return torch.from_numpy(np.stack(images)).unsqueeze(1), torch.tensor(labels)


def class_accuracies(model, x, y):
    with torch.no_grad():
        predicted = torch.cat([model(x[i:i + 512].float() / 255.0) for i in range(0, len(x), 512)])
        predicted = predicted.view(len(x), CLASSES).argmax(1)
    return [(int((y == c).sum()), float((predicted[y == c] == c).float().mean())) for c in range(CLASSES)]


def main():
    args = training.arguments(steps=4000, threads=4).parse_args()

    rng = training.start(args)
    training_folders, held_out_folders = training.render_sets(args, TRAIN, HELD_OUT)
    x, y = data_set(training_folders, rng, 4)
    held_x, held_y = data_set(held_out_folders, np.random.default_rng(900000), 2)
    print(f"training pieces: {len(x)}, held-out pieces: {len(held_x)}", flush=True)

    model = network()
    classification.train(model, x, y, args.steps, 32, CLASSES)

    accuracies = class_accuracies(model, held_x, held_y)
    for name, (count, accuracy) in zip(NAMES, accuracies):
        print(f"held-out accuracy, {name} ({count} pieces): {accuracy:.4f}", flush=True)
    right = sum(count * accuracy for count, accuracy in accuracies[:10])
    print(f"held-out accuracy, the ten writing types: {right / sum(c for c, _ in accuracies[:10]):.4f}",
          flush=True)

    neutral.write(model, os.path.join(args.work, "writing-type.json"),
                  filler={"input": "image", "channels": [0], "scale": [1 / 255.0], "delta": [0.0],
                          "size": [WIDTH, HEIGHT]})


if __name__ == "__main__":
    main()
