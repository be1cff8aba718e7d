"""Writes the layer-equivalence cases of the test suite: for each layer kind the kit uses, a tiny
network with fixed random weights (its neutral file) and torch's output on a fixed input.

    /usr/bin/python3 tools/train/equivalence_cases.py tests/tools/train/data

Each case is NAME.json + NAME.weights and NAME.example: int32 dims (objects, height, width,
channels) and float32 values of the input, then the same of the output, both channels last.
"""

import os
import sys

import numpy as np
import torch

from graph import Graph
import neutral


def activations():
    g = Graph([("x", 3)])
    names = [g.relu("relu", "x"), g.relu("relu6", "x", 6), g.leaky_relu("leaky", "x", 0.2),
             g.sigmoid("sigmoid", "x"), g.tanh("tanh", "x"), g.hswish("hswish", "x")]
    g.output("out", g.concat("all", names))
    return g, (1, 3, 5, 6), 4.0


def conv_stride_padding():
    g = Graph([("x", 3)])
    g.output("out", g.conv("c", "x", 3, 4, 3, stride=2, padding=1))
    return g, (2, 3, 9, 8), 1.0


def conv_dilation_groups():
    g = Graph([("x", 4)])
    g.output("out", g.conv("c", "x", 4, 6, 3, padding=2, dilation=2, groups=2))
    return g, (1, 4, 8, 7), 1.0


def depthwise():
    g = Graph([("x", 4)])
    g.output("out", g.conv("c", "x", 4, 4, 3, padding=1, groups=4, bias=False))
    return g, (1, 4, 6, 6), 1.0


def transposed_conv():
    g = Graph([("x", 3)])
    g.output("out", g.tconv("t", "x", 3, 2, 4, stride=2, padding=1))
    return g, (1, 3, 4, 5), 1.0


def batch_norm():
    g = Graph([("x", 3)])
    c = g.conv("c", "x", 3, 5, 3, padding=1)
    g.output("out", g.relu("r", g.bn("b", c, 5)))
    return g, (1, 3, 6, 5), 1.0


def pooling():
    g = Graph([("x", 3)])
    g.output("out", g.concat("both", [g.maxpool("max", "x", 3, 2, 1), g.meanpool("mean", "x", 3, 2, 1)]))
    return g, (1, 3, 7, 6), 1.0


def upsampling():
    g = Graph([("x", 2)])
    g.output("out", g.concat("both", [g.upsample("nearest", "x", 2), g.upsample("bilinear", "x", 2, "bilinear")]))
    return g, (1, 2, 3, 4), 1.0


def eltwise_sum():
    g = Graph([("x", 3)])
    a = g.conv("a", "x", 3, 4, 1)
    b = g.conv("b", "x", 3, 4, 3, padding=1)
    g.output("out", g.sum("s", [a, b, a]))
    return g, (1, 3, 5, 5), 1.0


def fully_connected_softmax():
    g = Graph([("x", 3)])
    g.output("out", g.softmax("p", g.fc("f", "x", (3, 2, 4), 5)))
    return g, (2, 3, 2, 4), 1.0


def channel_softmax():
    g = Graph([("x", 3)])
    g.output("out", g.softmax("p", g.conv("c", "x", 3, 4, 1)))
    return g, (1, 3, 4, 3), 2.0


def object_softmax():
    # Two objects of two channels: a softmax over the channels or over one object's all gives other values.
    g = Graph([("x", 3)])
    g.output("out", g.softmax("p", g.conv("c", "x", 3, 2, 1), area="object"))
    return g, (2, 3, 3, 4), 2.0


def shapes():
    # A transpose of the objects with the channels and a reshape of the values into another grid:
    # each in another order than torch's, so that a layout slip shows.
    g = Graph([("x", 3)])
    swapped = g.transpose("swap", g.conv("c", "x", 3, 4, 1), 0, 6)
    g.output("out", g.reshape("grid", g.conv("d", g.reshape("flat", swapped, [4, 5, 6, 1, 1, 1, 1]), 1, 2, 1),
                              [1, 1, 1, 6, 10, 1, 4]))
    return g, (1, 3, 5, 6), 1.0


CASES = [activations, conv_stride_padding, conv_dilation_groups, depthwise, transposed_conv, batch_norm,
         pooling, upsampling, eltwise_sum, fully_connected_softmax, channel_softmax, object_softmax,
         shapes]


def randomise(graph, generator):
    """Weights and trained statistics far from the defaults, so that a wrong layout shows."""
    with torch.no_grad():
        for module in graph.layers.values():
            for p in module.parameters():
                p.copy_(torch.randn(p.shape, generator=generator) * 0.5)
            if isinstance(module, torch.nn.BatchNorm2d):
                module.running_mean.copy_(torch.randn(module.running_mean.shape, generator=generator))
                module.running_var.copy_(torch.rand(module.running_var.shape, generator=generator) + 0.5)


def channels_last(t):
    a = t.detach().numpy()
    if a.ndim == 2:
        a = a[:, :, None, None]
    return np.ascontiguousarray(a.transpose(0, 2, 3, 1)).astype("<f4")


def main(folder):
    torch.manual_seed(0)
    os.makedirs(folder, exist_ok=True)
    for case in CASES:
        generator = torch.Generator().manual_seed(len(case.__name__))
        graph, shape, spread = case()
        randomise(graph, generator)
        graph.eval()
        x = torch.randn(shape, generator=generator) * spread
        with torch.no_grad():
            y = graph(x)
        neutral.write(graph, os.path.join(folder, case.__name__ + ".json"))
        with open(os.path.join(folder, case.__name__ + ".example"), "wb") as out:
            for a in (channels_last(x), channels_last(y)):
                np.array(a.shape, dtype="<i4").tofile(out)
                a.tofile(out)


if __name__ == "__main__":
    torch.set_num_threads(6)
    main(sys.argv[1])
