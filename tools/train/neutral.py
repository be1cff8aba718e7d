"""Writes a Graph as the neutral file that tools/train/export-cnn turns into a .cnnmodel: a JSON list
of layers and one float32 blob file beside it. Tensors keep torch's layouts; the exporter converts."""

import json
import os

import numpy as np
import torch


def _tensors(node):
    m = node.module
    if node.kind in ("conv", "tconv", "fc"):
        named = {"weight": m.weight}
        if m.bias is not None:
            named["bias"] = m.bias
        return named
    if node.kind == "bn":
        return {"weight": m.weight, "bias": m.bias, "mean": m.running_mean, "var": m.running_var}
    return {}


def write(graph, json_path, filler=None, metaparams=None, record=None, layer_settings=None):
    """filler: {"input", "channels", "scale", "delta", "size"}, or {"input", "record": {"class",
    "fields"}}, a filler class of the module stored without a version, or a list of them (one an
    image input); metaparams: {key: text}; or record: {"class", "version", "fields": [[type, value],
    ...]}, a metaparameters object of the module; layer_settings: {layer: {section: {key: value}}},
    the network's per-layer settings."""
    blobs_name = os.path.splitext(os.path.basename(json_path))[0] + ".weights"
    chunks = []
    offset = 0
    layers = []
    for node in graph.nodes:
        entry = {"name": node.name, "type": node.kind, "inputs": list(node.inputs)}
        entry.update(node.settings)
        params = {}
        for key, tensor in _tensors(node).items():
            values = tensor.detach().cpu().numpy().astype("<f4")
            params[key] = {"offset": offset, "shape": list(values.shape)}
            chunks.append(values.ravel())
            offset += values.size
        if params:
            entry["params"] = params
        layers.append(entry)
    document = {
        "format": "neutral-cnn",
        "version": 1,
        "blobs": blobs_name,
        "inputs": [{"name": name, "channels": channels} for name, channels in graph.input_specs],
        "layers": layers,
        "outputs": [{"name": name, "input": src} for name, src in graph.outputs],
    }
    if isinstance(filler, list):
        document["fillers"] = filler
    elif filler is not None:
        document["filler"] = filler
    if metaparams is not None:
        document["metaparams"] = {key: str(value) for key, value in metaparams.items()}
    if record is not None:
        document["metaparams_record"] = record
    if layer_settings is not None:
        document["layer_settings"] = {layer: {section: {key: str(value) for key, value in values.items()}
                                              for section, values in sections.items()}
                                      for layer, sections in layer_settings.items()}
    with open(json_path, "w") as out:
        json.dump(document, out, indent=1)
    blob = np.concatenate(chunks) if chunks else np.zeros(0, dtype="<f4")
    blob.astype("<f4").tofile(os.path.join(os.path.dirname(json_path), blobs_name))


def write_probe(model, x, path):
    """A probe for the engine's equivalence test: the input x (or a list of inputs, in the model's
    order) and the model's output on it (its outputs in their order, for a model of several), each
    as int32 dims (objects, height, width, channels) then float32 values, channels last."""
    inputs = list(x) if isinstance(x, (list, tuple)) else [x]
    with torch.no_grad():
        y = model(*inputs)
    with open(path, "wb") as out:
        for a in inputs + (list(y) if isinstance(y, (list, tuple)) else [y]):
            last = np.ascontiguousarray(a.numpy().transpose(0, 2, 3, 1)).astype("<f4")
            np.array(last.shape, dtype="<i4").tofile(out)
            last.tofile(out)
