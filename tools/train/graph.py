"""Networks built only from the layer kinds the engine has, recorded as they are built.

A Graph is a torch module whose forward runs its nodes in the order they were added; each node is
one engine layer. The neutral export (neutral.py) walks the same nodes, so what is trained is what
the engine runs. Torch layers whose conventions differ from the engine's are set to the engine's
here: mean pooling leaves padding out of the mean, bilinear upsampling uses half-pixel centres.
"""

import torch
import torch.nn as nn
import torch.nn.functional as F


class Node:
    def __init__(self, name, kind, inputs, settings, module=None, fn=None):
        self.name = name
        self.kind = kind
        self.inputs = inputs
        self.settings = settings
        self.module = module
        self.fn = fn


def _pair(value):
    return [value, value] if isinstance(value, int) else list(value)


class Graph(nn.Module):
    def __init__(self, inputs):
        """inputs: list of (name, channels)."""
        super().__init__()
        self.input_specs = list(inputs)
        self.nodes = []
        self.layers = nn.ModuleDict()
        self.outputs = []

    def _add(self, name, kind, inputs, settings, module=None, fn=None):
        if isinstance(inputs, str):
            inputs = [inputs]
        if module is not None:
            self.layers[name] = module
        self.nodes.append(Node(name, kind, inputs, settings, module, fn))
        return name

    def conv(self, name, src, cin, cout, k, stride=1, padding=0, dilation=1, groups=1, bias=True):
        m = nn.Conv2d(cin, cout, k, stride=stride, padding=padding, dilation=dilation, groups=groups, bias=bias)
        return self._add(name, "conv", src, {"filters": cout, "kernel": _pair(k), "stride": _pair(stride),
                                             "padding": _pair(padding), "dilation": _pair(dilation),
                                             "groups": groups}, m)

    def conv_bn_relu(self, name, src, cin, cout, k=3, stride=1, dilation=1, groups=1):
        """A convolution without free terms (padded to keep the sides at stride 1), batch
        normalisation (name_bn) and ReLU (name_relu)."""
        c = self.conv(name, src, cin, cout, k, stride=stride, padding=dilation * (k // 2), dilation=dilation,
                      groups=groups, bias=False)
        return self.relu(name + "_relu", self.bn(name + "_bn", c, cout))

    def tconv(self, name, src, cin, cout, k, stride=1, padding=0, dilation=1, bias=True):
        m = nn.ConvTranspose2d(cin, cout, k, stride=stride, padding=padding, dilation=dilation, bias=bias)
        return self._add(name, "tconv", src, {"filters": cout, "kernel": _pair(k), "stride": _pair(stride),
                                              "padding": _pair(padding), "dilation": _pair(dilation)}, m)

    def bn(self, name, src, channels):
        m = nn.BatchNorm2d(channels)
        return self._add(name, "bn", src, {"eps": m.eps}, m)

    def relu(self, name, src, maximum=0.0):
        fn = (lambda x: F.relu6(x)) if maximum == 6 else F.relu
        if maximum not in (0, 6):
            raise ValueError("relu caps at 6 or not at all")
        return self._add(name, "relu", src, {"max": float(maximum)}, fn=fn)

    def leaky_relu(self, name, src, alpha=0.01):
        return self._add(name, "leaky_relu", src, {"alpha": alpha}, fn=lambda x: F.leaky_relu(x, alpha))

    def sigmoid(self, name, src):
        return self._add(name, "sigmoid", src, {}, fn=torch.sigmoid)

    def tanh(self, name, src):
        return self._add(name, "tanh", src, {}, fn=torch.tanh)

    def hswish(self, name, src):
        return self._add(name, "hswish", src, {}, fn=F.hardswish)

    def maxpool(self, name, src, k, stride=None, padding=0):
        stride = k if stride is None else stride
        return self._add(name, "maxpool", src, {"kernel": _pair(k), "stride": _pair(stride), "padding": _pair(padding)},
                         fn=lambda x: F.max_pool2d(x, k, stride, padding))

    def meanpool(self, name, src, k, stride=None, padding=0):
        stride = k if stride is None else stride
        return self._add(name, "meanpool", src, {"kernel": _pair(k), "stride": _pair(stride), "padding": _pair(padding)},
                         fn=lambda x: F.avg_pool2d(x, k, stride, padding, count_include_pad=False))

    def upsample(self, name, src, factor, mode="nearest"):
        if mode == "nearest":
            fn = lambda x: F.interpolate(x, scale_factor=factor, mode="nearest")
        elif mode == "bilinear":
            fn = lambda x: F.interpolate(x, scale_factor=factor, mode="bilinear", align_corners=False)
        else:
            raise ValueError("the engine upsamples nearest or bilinear")
        return self._add(name, "upsample", src, {"factor": _pair(factor), "mode": mode}, fn=fn)

    def concat(self, name, srcs):
        return self._add(name, "concat", srcs, {}, fn=lambda *xs: torch.cat(xs, dim=1))

    def sum(self, name, srcs):
        def add(*xs):
            total = xs[0]
            for x in xs[1:]:
                total = total + x
            return total
        return self._add(name, "sum", srcs, {}, fn=add)

    def fc(self, name, src, in_shape, units):
        size = in_shape[0] * in_shape[1] * in_shape[2]
        m = nn.Linear(size, units)
        return self._add(name, "fc", src, {"units": units, "in_shape": list(in_shape)}, m,
                         fn=lambda x: m(x.flatten(1)).view(x.shape[0], units, 1, 1))

    def softmax(self, name, src, area="channels"):
        """Over the channels of each pixel, or over all the values of each object (area "object")."""
        if area == "channels":
            fn = lambda x: F.softmax(x, dim=1)
        elif area == "object":
            fn = lambda x: F.softmax(x.flatten(1), dim=1).view_as(x)
        else:
            raise ValueError("the engine's softmax runs over the channels or the object")
        return self._add(name, "softmax", src, {"area": area}, fn=fn)

    def reshape(self, name, src, dims):
        """The engine's reshape to its seven blob dimensions (batch length, batch width, list size,
        height, width, depth 1, channels) over the same values in the engine's order (channels
        last). In torch the objects (the first three) stay one dimension, as many as the values
        fill: a batch of several images is reshaped image by image."""
        if len(dims) != 7 or dims[5] != 1:
            raise ValueError("the kit reshapes to seven dimensions of depth 1")
        height, width, channels = dims[3], dims[4], dims[6]
        fn = lambda x: x.permute(0, 2, 3, 1).reshape(-1, height, width, channels).permute(0, 3, 1, 2)
        return self._add(name, "reshape", src, {"dims": list(dims)}, fn=fn)

    def transpose(self, name, src, first, second):
        """The engine's swap of two blob dimensions (0 batch length ... 6 channels; the torch tensor
        is objects, channels, height, width with batch width, list size and depth 1)."""
        def fn(x):
            dims = [x.shape[0], 1, 1, x.shape[2], x.shape[3], 1, x.shape[1]]
            seven = x.permute(0, 2, 3, 1).reshape(dims)
            order = list(range(7))
            order[first], order[second] = order[second], order[first]
            seven = seven.permute(order)
            if seven.shape[1] != 1 or seven.shape[2] != 1 or seven.shape[5] != 1:
                raise ValueError("the kit keeps batch width, list size and depth at 1")
            return seven.reshape(seven.shape[0], seven.shape[3], seven.shape[4], seven.shape[6]).permute(0, 3, 1, 2)
        return self._add(name, "transpose", src, {"dims": [first, second]}, fn=fn)

    def output(self, name, src):
        self.outputs.append((name, src))

    def values(self, *args):
        """Every node's output by name, the inputs' too (what training may read besides the outputs)."""
        values = {name: x for (name, _), x in zip(self.input_specs, args)}
        for node in self.nodes:
            xs = [values[i] for i in node.inputs]
            if node.fn is not None:
                values[node.name] = node.fn(*xs)
            else:
                values[node.name] = node.module(*xs)
        return values

    def forward(self, *args):
        values = self.values(*args)
        results = [values[src] for _, src in self.outputs]
        return results[0] if len(results) == 1 else results
