"""The kit's small classifiers: their network of conv-bn-relu-pool blocks, and their training as
softmax networks on gray images (uint8 tensors of N x 1 x H x W) with their class labels, Adam with
a one-cycle schedule, and polarity and contrast augmentation."""

import torch
import torch.nn.functional as F

import training
from graph import Graph


def network(widths, height, width, classes):
    """A gray image ("image", height x width) through conv-bn-relu-pool blocks c1, c2, ... of the
    given widths (each halves the sides), a fully connected layer "classes" and a softmax
    "probabilities", the output "Prediction"."""
    g = Graph([("image", 1)])
    x, channels = "image", 1
    for index, filters in enumerate(widths):
        name = f"c{index + 1}"
        x = g.maxpool(name + "_pool", g.conv_bn_relu(name, x, channels, filters), 2)
        channels = filters
        height, width = height // 2, width // 2
    x = g.fc("classes", x, (channels, height, width), classes)
    g.output("Prediction", g.softmax("probabilities", x))
    return g


def train(model, x, y, steps, batch, classes):
    """Trains the model in place and leaves it in evaluation mode; prints the loss as it goes."""

    def batch_loss():
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        # Polarity and contrast augmentation.
        inputs = training.polarity_flipped(inputs, 0.3)
        contrast = 0.5 + 0.5 * torch.rand(batch, 1, 1, 1)
        inputs = 0.5 + (inputs - 0.5) * contrast
        output = model(inputs).view(batch, classes)
        return F.nll_loss(torch.log(output + 1e-7), y[index])

    training.fit(model, steps, 3e-3, batch_loss, 100)
