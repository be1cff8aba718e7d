"""The weights of a network this kit exported as ONNX (torch folds each batch normalisation into the
convolution before it there), read without the onnx package: the protobuf wire format is small."""

import numpy as np


def _varint(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def _fields(data):
    """(field number, wire type, value) of a message: integers for varints, bytes otherwise."""
    at, fields = 0, []
    while at < len(data):
        key, at = _varint(data, at)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, at = _varint(data, at)
        elif wire == 2:
            size, at = _varint(data, at)
            value = data[at:at + size]
            at += size
        elif wire in (1, 5):
            size = 8 if wire == 1 else 4
            value = data[at:at + size]
            at += size
        else:
            raise ValueError(f"not an ONNX file: wire type {wire}")
        if at > len(data):
            raise ValueError("not an ONNX file: a field runs past the end")
        fields.append((number, wire, value))
    return fields


def _tensor(message):
    dims, name, raw = [], None, None
    for number, wire, value in _fields(message):
        if number == 1 and wire == 0:
            dims.append(value)
        elif number == 1:  # packed dimensions
            at = 0
            while at < len(value):
                dim, at = _varint(value, at)
                dims.append(dim)
        elif number == 8:
            name = value.decode()
        elif number == 9:
            raw = value
    if raw is None:
        raise ValueError(f"ONNX tensor {name} holds no raw float data")
    return name, np.frombuffer(raw, "<f4").reshape(dims).copy()


def convolutions(path):
    """(weight, bias) of every Conv node of the graph, in the graph's order."""
    with open(path, "rb") as stream:
        model = stream.read()
    graphs = [value for number, _, value in _fields(model) if number == 7]
    if not graphs:
        raise ValueError(f"{path}: no graph")
    initialisers, convs = {}, []
    for number, _, value in _fields(graphs[0]):
        if number == 5:
            name, tensor = _tensor(value)
            initialisers[name] = tensor
        elif number == 1:
            node = _fields(value)
            op = [v.decode() for n, _, v in node if n == 4]
            if op == ["Conv"]:
                convs.append([v.decode() for n, _, v in node if n == 1])
    result = []
    for inputs in convs:
        weight = initialisers[inputs[1]]
        bias = initialisers[inputs[2]] if len(inputs) > 2 else np.zeros(weight.shape[0], np.float32)
        result.append((weight, bias))
    return result
