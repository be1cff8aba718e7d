"""The fixed-form filters' networks, trained on rendered form fields (render --kind field) and
evaluated on held-out ones the way the filters use them:

    /usr/bin/python3 tools/train/fixed_forms.py --render RENDER --work DIR --network NAME --seed 1

NAME: "template" (Image.FixedForms.TemplateFiltering: the field and its blank template, three
classes per pixel), "variants" (FixedFormsFieldFeatureExtractor and FixedFormsFieldFilteringByVariants,
trained together: a template's feature grid, then the ink of the filled-in content per pixel) or
"variations" (Image.FixedForms.VariationsFiltering: a field and three other fillings of it, three
classes per pixel). Writes DIR/NAME.json (+ .weights; "variants" two of them, extractor and filter)
for export-cnn, a probe of each, and DIR/NAME-figures.json with the held-out figures.
"""

import json
import os
import subprocess
import time
from fractions import Fraction

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import neutral
import training
from graph import Graph

TRAIN = (0, 1600)  # first seed, count: fields with four fillings each
HELD_OUT = (1000000, 200)
CROP = 192  # crop width in training, a multiple of every alignment
# The metaparameters the networks ship with: alignment, larger-side and smaller-side limits.
TEMPLATE_GEOMETRY = (16, 2496, 128)
VARIATIONS_GEOMETRY = (32, 2048, 256)
REQUESTED_HEIGHT = 64
MINIMAL_HEIGHT = 64  # of the field filter's metaparameters; the variations filter has none
FILLER = {"channels": [0, 1, 2], "scale": [1 / 255.0] * 3, "delta": [0.0] * 3, "size": [0, 0]}


# The filters' size rule, in exact rational arithmetic.
def rounded(value):
    """floor(value + 1/2) of a positive rational: halves up."""
    return (value.numerator + value.denominator // 2) // value.denominator


def aligned(value, alignment):
    half = alignment // 2
    value = value + half if value > 0 else value - half
    value -= int(np.fmod(value, alignment))
    return max(value, alignment)


def network_size(width, height, requested, geometry, minimal=0):
    alignment, first, second = geometry
    target_height = max(requested, minimal)
    target_width = aligned(rounded(Fraction(width * target_height, height)), alignment)
    if target_width * target_height <= first * second:
        return target_width, target_height
    larger, smaller = max(first, second), min(first, second)
    scale = min(Fraction(larger, max(target_width, target_height)), Fraction(smaller, min(target_width, target_height)))
    return (aligned(rounded(target_width * scale), alignment), aligned(rounded(target_height * scale), alignment))


def template_size(width, height):
    return network_size(width, height, REQUESTED_HEIGHT, TEMPLATE_GEOMETRY, MINIMAL_HEIGHT)


def features_size(width, height):
    """The field size of template features taken from one template of this size."""
    alignment = TEMPLATE_GEOMETRY[0]
    requested = (height + alignment // 2) // alignment * alignment
    return network_size(width, height, requested, TEMPLATE_GEOMETRY, MINIMAL_HEIGHT)


def variations_size(width, height):
    return network_size(width, height, REQUESTED_HEIGHT, VARIATIONS_GEOMETRY)


def stretched(image, size):
    """As the image services stretch: area averaging when both sides shrink, bilinear otherwise."""
    width, height = size
    if image.shape[1] == width and image.shape[0] == height:
        return image.copy()
    shrinking = width <= image.shape[1] and height <= image.shape[0]
    return cv2.resize(image, (width, height), interpolation=cv2.INTER_AREA if shrinking else cv2.INTER_LINEAR)


def read_rgb(folder, name):
    return cv2.cvtColor(cv2.imread(os.path.join(folder, name), cv2.IMREAD_COLOR), cv2.COLOR_BGR2RGB)


def read_mask(folder, name):
    return cv2.imread(os.path.join(folder, name), cv2.IMREAD_GRAYSCALE)


def fields(folder):
    """Every field of the folder: its truth, template and fillings (image, stroke mask, form mask)."""
    with open(os.path.join(folder, "truth.json")) as stream:
        truths = json.load(stream)
    for truth in truths:
        scans = [truth] + truth["variations"]
        yield {
            "truth": truth,
            "template": read_rgb(folder, truth["template"]),
            "fillings": [(read_rgb(folder, s["image"]), read_mask(folder, s["mask"]), read_mask(folder, s["form"]))
                         for s in scans],
        }


def render(args, first, count, folder):
    """Renders the fields in four parts side by side, unless they are there."""
    if os.path.exists(os.path.join(folder, "done")):
        return
    parts = 4
    running = []
    for part in range(parts):
        seed = first + part * count // parts
        part_count = first + (part + 1) * count // parts - seed
        running.append(subprocess.Popen([args.render, "--seed", str(seed), "--count", str(part_count), "--kind",
                                         "field", "--variations", "4", os.path.join(folder, str(part))]))
    if any(p.wait() != 0 for p in running):
        raise RuntimeError("the renderer failed")
    open(os.path.join(folder, "done"), "w").close()


def folders_of(folder):
    return [os.path.join(folder, str(part)) for part in range(4)]


def coverage(mask, size):
    return stretched(mask.astype(np.float32) / 255.0, size)


def classes(stroke, form):
    """0 background, 1 the filled-in content, 2 the printed form (where no stroke lies)."""
    label = np.zeros(stroke.shape, np.int64)
    label[form >= 0.5] = 2
    label[stroke >= 0.5] = 1
    return label


# --- networks ---------------------------------------------------------------------------------

def three_classes(g, x, channels, first):
    """The body of both three-class networks on their joined inputs (`channels` of them): full,
    half and quarter resolution (dilated context there), back up with skips, the class
    probabilities of every pixel."""
    full = g.conv_bn_relu("t2", g.conv_bn_relu("t1", x, channels, first), first, 16)
    half = g.conv_bn_relu("d2", g.conv_bn_relu("d1", full, 16, 32, stride=2), 32, 32)
    x = g.conv_bn_relu("d3", half, 32, 48, stride=2)
    x = g.conv_bn_relu("c2", g.conv_bn_relu("c1", x, 48, 48, dilation=2), 48, 48, dilation=4)
    x = g.conv_bn_relu("u2", g.concat("m2", [g.upsample("up2", x, 2, "bilinear"), half]), 80, 32)
    x = g.conv_bn_relu("u1", g.concat("m1", [g.upsample("up1", x, 2, "bilinear"), full]), 48, 16)
    g.output("classes", g.softmax("probabilities", g.conv("score", x, 16, 3, 1)))
    return g


def template_network():
    g = Graph([("target", 3), ("template", 3)])
    return three_classes(g, g.concat("pair", ["target", "template"]), 6, 16)


def extractor_network():
    g = Graph([("template", 3)])
    x = g.conv_bn_relu("e1", "template", 3, 16, stride=2)
    x = g.conv_bn_relu("e2", x, 16, 32, stride=2)
    x = g.conv_bn_relu("e3", x, 32, 64, stride=2)
    x = g.conv_bn_relu("e4", x, 64, 96, stride=2)
    g.output("features", g.conv("grid", x, 96, 256, 1))
    return g


def variants_network():
    g = Graph([("image", 3), ("features", 256)])
    s1 = g.conv_bn_relu("f1", "image", 3, 16)
    s2 = g.conv_bn_relu("f2", s1, 16, 24, stride=2)
    s4 = g.conv_bn_relu("f3", s2, 24, 32, stride=2)
    s8 = g.conv_bn_relu("f4", s4, 32, 48, stride=2)
    s16 = g.conv_bn_relu("f5", s8, 48, 64, stride=2)
    x = g.conv_bn_relu("j1", g.concat("joined", [s16, "features"]), 320, 64, k=1)
    x = g.conv_bn_relu("j2", x, 64, 64)
    channels = 64
    for name, skip, skip_channels, out in (("u8", s8, 48, 48), ("u4", s4, 32, 32), ("u2", s2, 24, 24),
                                           ("u1", s1, 16, 16)):
        x = g.conv_bn_relu(name, g.concat(name + "_m", [g.upsample(name + "_up", x, 2, "bilinear"), skip]),
                           channels + skip_channels, out)
        channels = out
    g.output("ink", g.sigmoid("probability", g.conv("score", x, 16, 1, 1)))
    return g


def variations_network():
    g = Graph([("input_target", 3), ("var1", 3), ("var2", 3), ("var3", 3)])
    return three_classes(g, g.concat("four", ["input_target", "var1", "var2", "var3"]), 12, 24)


class Variants(torch.nn.Module):
    """The extractor and the filter trained as one: the filter reads the extractor's grid."""

    def __init__(self):
        super().__init__()
        self.extractor = extractor_network()
        self.filter = variants_network()

    def forward(self, image, template):
        return self.filter(image, self.extractor(template))


# --- training sets ----------------------------------------------------------------------------

def to_tensor(image):
    return torch.from_numpy(np.ascontiguousarray(image.transpose(2, 0, 1)))


def kept_target(stroke):
    """Class 2 of the variations network: the strokes grown by two pixels, the fringe that the
    filter's clean-up (a 5 x 5 gray dilation of its mask) takes off again."""
    return cv2.dilate((stroke >= 0.5).astype(np.uint8), np.ones((5, 5), np.uint8)) > 0


def training_examples(network, folder):
    """Per field, what a batch crops from: images as uint8 (channels first) at the network's size,
    labels or targets."""
    examples = []
    for field in fields(folder):
        height, width = field["template"].shape[:2]
        if network == "variations":
            size = variations_size(width, height)
            images = [to_tensor(stretched(image, size)) for image, _, _ in field["fillings"]]
            strokes = [coverage(stroke, size) for _, stroke, _ in field["fillings"]]
            forms = [coverage(form, size) for _, _, form in field["fillings"]]
            labels = []
            for stroke, form in zip(strokes, forms):
                label = np.zeros(stroke.shape, np.int64)
                label[form >= 0.5] = 1
                label[kept_target(stroke)] = 2
                labels.append(torch.from_numpy(label.astype(np.int8)))
            examples.append((images, labels))
            continue
        size = template_size(width, height) if network == "template" else features_size(width, height)
        templ = to_tensor(stretched(field["template"], size))
        for image, stroke, form in field["fillings"]:
            stroke_coverage = coverage(stroke, size)
            # Compact: classes as bytes, coverage in 255ths.
            target = (classes(stroke_coverage, coverage(form, size)).astype(np.int8) if network == "template"
                      else np.round(stroke_coverage * 255).astype(np.uint8))
            target = torch.from_numpy(target)
            examples.append((to_tensor(stretched(image, size)), templ, target))
    return examples


def crop_window(width, height, rng, crop_height):
    x = int(rng.integers(0, (width - CROP) // 16 + 1)) * 16 if width > CROP else 0
    y = int(rng.integers(0, (height - crop_height) // 16 + 1)) * 16 if height > crop_height else 0
    return x, y


def padded_crop(tensor, x, y, width, height, fill=None):
    """The crop of a C x H x W (or H x W) tensor; one too narrow is padded on the right with `fill`,
    or with its last column repeated."""
    part = tensor[..., y:y + height, x:x + width]
    short = width - part.shape[-1]
    if short <= 0:
        return part
    if fill is None:
        return torch.cat([part, part[..., -1:].expand(*part.shape[:-1], short)], dim=-1)
    return F.pad(part, (0, short), value=fill)


def batch_of(network, examples, rng, size):
    inputs, targets = [], []
    for index in rng.integers(0, len(examples), size):
        example = examples[index]
        if network == "variations":
            images, labels = example
            order = rng.permutation(4)
            height, width = labels[0].shape
            x, y = crop_window(width, height, rng, 64)
            inputs.append(torch.cat([padded_crop(images[i], x, y, CROP, 64, None).float() for i in order]))
            targets.append(padded_crop(labels[order[0]], x, y, CROP, 64, -1))
            continue
        image, templ, target = example
        height, width = target.shape
        x, y = crop_window(width, height, rng, 64)
        inputs.append(torch.cat([padded_crop(image, x, y, CROP, 64, None).float(),
                                 padded_crop(templ, x, y, CROP, 64, None).float()]))
        if network == "variants":
            target = target.float() / 255.0
        targets.append(padded_crop(target, x, y, CROP, 64, -1))
    targets = torch.stack(targets)
    return torch.stack(inputs) / 255.0, targets if network == "variants" else targets.long()


def loss_of(network, model, inputs, targets):
    if network == "template":
        output = model(inputs[:, :3], inputs[:, 3:])
        weight = torch.tensor([1.0, 3.0, 1.5])
        return F.nll_loss(torch.log(output.clamp_min(1e-7)), targets, weight=weight, ignore_index=-1)
    if network == "variations":
        output = model(*inputs.split(3, dim=1))
        weight = torch.tensor([1.0, 1.0, 3.0])
        return F.nll_loss(torch.log(output.clamp_min(1e-7)), targets, weight=weight, ignore_index=-1)
    output = model(inputs[:, :3], inputs[:, 3:])[:, 0]
    known = (targets >= 0).float()
    target = targets.clamp_min(0)
    bce = F.binary_cross_entropy(output, target, weight=known * (1 + 3 * target))
    intersection = (output * target * known).sum()
    dice = 1 - (2 * intersection + 1) / ((output * known).sum() + target.sum() + 1)
    return bce + dice


# --- the filters, as the module runs them -----------------------------------------------------

def as_input(image):
    return torch.from_numpy(image.astype(np.float32).transpose(2, 0, 1)[None] / 255.0)


def copied_onto_white(resized, keep, original_size):
    result = np.full_like(resized, 255)
    result[keep] = resized[keep]
    return stretched(result, original_size)


def filtered(network, model, field):
    """The filter's result for the field's first filling (RGB at the field's size)."""
    image = field["fillings"][0][0]
    height, width = image.shape[:2]
    with torch.no_grad():
        if network == "template":
            size = template_size(width, height)
            resized = stretched(image, size)
            scores = model(as_input(resized), as_input(stretched(field["template"], size)))[0].numpy()
            wins = (scores[1] >= scores[0]) & (scores[1] >= scores[2])
            level = np.where(wins, np.clip(255.0 * scores[1].astype(np.float64), 0, 255).astype(np.int32), 0)
            return copied_onto_white(resized, level >= 127, (width, height))
        if network == "variants":
            size = features_size(width, height)
            ink = model(as_input(stretched(image, size)), as_input(stretched(field["template"], size)))[0, 0].numpy()
            gray = 255 - np.clip(255.0 * ink, 0, 255).astype(np.uint8)
            return cv2.cvtColor(stretched(gray, (width, height)), cv2.COLOR_GRAY2RGB)
        size = variations_size(width, height)
        resized = [stretched(filling[0], size) for filling in field["fillings"][:4]]
        scores = model(*[as_input(r) for r in resized])[0].numpy()
        mask = 255 - np.clip(255.0 * scores[2], 0, 255).astype(np.uint8)
        mask = cv2.dilate(mask, np.ones((5, 5), np.uint8))
        return copied_onto_white(resized[0], mask <= 127, (width, height))


def gray(image):
    return cv2.cvtColor(image, cv2.COLOR_RGB2GRAY).astype(np.float64)


def field_counts(field, result):
    """Counts of one filtered field: the filled-in strokes found (strict and within a pixel) and the
    printed form left white. Ink is what is darker than halfway between the field's paper and its
    strokes' ink."""
    image, stroke, form = field["fillings"][0]
    stroke, form = stroke >= 128, form >= 128
    field_gray = gray(image)
    paper = np.median(field_gray[~stroke & ~form]) if (~stroke & ~form).any() else 255.0
    ink = np.median(field_gray[stroke]) if stroke.any() else 0.0
    threshold = (paper + ink) / 2
    out = gray(result)
    found = out < threshold
    near = lambda mask: cv2.dilate(mask.astype(np.uint8), np.ones((3, 3), np.uint8)) > 0
    form_only = form & ~near(stroke)
    white = (result >= 250).all(axis=2)
    return np.array([
        (found & stroke).sum(), found.sum(), stroke.sum(),  # strict
        (found & near(stroke)).sum(), (stroke & near(found)).sum(),  # within a pixel
        form_only.sum(), (form_only & ~found).sum(), (form_only & white).sum()], np.float64)


def figures_of(counts):
    tp, found, strokes, found_near, strokes_near, form, not_ink, white = counts
    f = lambda p, r: 0.0 if p + r == 0 else 2 * p * r / (p + r)
    precision, recall = tp / max(found, 1), tp / max(strokes, 1)
    lenient_precision, lenient_recall = found_near / max(found, 1), strokes_near / max(strokes, 1)
    return {"f_measure": f(precision, recall), "precision": precision, "recall": recall,
            "f_measure_within_a_pixel": f(lenient_precision, lenient_recall),
            "form_left_white": white / max(form, 1), "form_not_ink": not_ink / max(form, 1)}


def evaluate(network, model, folders, pictures=None):
    counts = np.zeros(8)
    for folder in folders:
        for field in fields(folder):
            result = filtered(network, model, field)
            counts += field_counts(field, result)
            if pictures is not None and len(pictures) < 6:
                pictures.append((field["fillings"][0][0], result))
    return figures_of(counts)


def picture(pairs, path):
    """Fields before and after, one pair a row, at one height."""
    rows = []
    for before, after in pairs:
        scale = 64 / before.shape[0]
        both = [cv2.resize(i, (int(i.shape[1] * scale), 64), interpolation=cv2.INTER_AREA) for i in (before, after)]
        rows.append(np.hstack([both[0], np.full((64, 8, 3), 128, np.uint8), both[1]]))
    width = max(r.shape[1] for r in rows)
    rows = [np.pad(r, ((0, 6), (0, width - r.shape[1]), (0, 0)), constant_values=255) for r in rows]
    cv2.imwrite(path, cv2.cvtColor(np.vstack(rows), cv2.COLOR_RGB2BGR))


def write_probes(network, model, work, field):
    """The first held-out field's inputs with torch's output on them, cut to 64 x 128."""
    image = field["fillings"][0][0]
    height, width = image.shape[:2]
    cut = lambda x: x[:, :, :64, :128]
    if network == "template":
        size = template_size(width, height)
        inputs = [cut(as_input(stretched(image, size))), cut(as_input(stretched(field["template"], size)))]
        neutral.write_probe(model, inputs, os.path.join(work, "Image.FixedForms.TemplateFiltering.probe"))
    elif network == "variations":
        size = variations_size(width, height)
        inputs = [cut(as_input(stretched(f[0], size))) for f in field["fillings"][:4]]
        neutral.write_probe(model, inputs, os.path.join(work, "Image.FixedForms.VariationsFiltering.probe"))
    else:
        size = features_size(width, height)
        templ = cut(as_input(stretched(field["template"], size)))
        neutral.write_probe(model.extractor, [templ], os.path.join(work, "FixedFormsFieldFeatureExtractor.probe"))
        with torch.no_grad():
            grid = model.extractor(templ)
        neutral.write_probe(model.filter, [cut(as_input(stretched(image, size))), grid],
                            os.path.join(work, "FixedFormsFieldFilteringByVariants.probe"))


def main():
    parser = training.arguments(steps=2000, threads=1)
    parser.add_argument("--network", required=True, choices=["template", "variants", "variations"])
    args = parser.parse_args()
    rng = training.start(args)
    os.makedirs(args.work, exist_ok=True)
    train_folder = os.path.join(args.work, "renders", f"field-{TRAIN[0]}-{TRAIN[1]}")
    held_out_folder = os.path.join(args.work, "renders", f"field-held-out-{HELD_OUT[0]}-{HELD_OUT[1]}")
    render(args, *TRAIN, train_folder)
    render(args, *HELD_OUT, held_out_folder)

    started = time.time()
    examples = [e for folder in folders_of(train_folder) for e in training_examples(args.network, folder)]
    print(f"{args.network}: {len(examples)} training examples ({time.time() - started:.0f} s)", flush=True)
    model = {"template": template_network, "variants": Variants, "variations": variations_network}[args.network]()
    batch = 12
    training.fit(model, args.steps, 3e-3, lambda: loss_of(args.network, model, *batch_of(args.network, examples, rng,
                                                                                           batch)), 100)
    del examples

    pairs = []
    figures = evaluate(args.network, model, folders_of(held_out_folder), pairs)
    print(f"held-out {args.network}: " + ", ".join(f"{key} {value:.3f}" for key, value in figures.items()), flush=True)
    with open(os.path.join(args.work, f"{args.network}-figures.json"), "w") as out:
        json.dump(figures, out)
    picture(pairs, os.path.join(args.work, f"{args.network}.png"))
    write_probes(args.network, model, args.work, next(fields(folders_of(held_out_folder)[0])))

    if args.network == "template":
        neutral.write(model, os.path.join(args.work, "template.json"),
                      filler=[dict(FILLER, input="target"), dict(FILLER, input="template")],
                      record={"class": "Image.Analysis.FixedForms.Metaparams", "version": 0,
                              "fields": [["int32", v] for v in TEMPLATE_GEOMETRY]})
    elif args.network == "variations":
        neutral.write(model, os.path.join(args.work, "variations.json"),
                      filler=[dict(FILLER, input=name) for name in ("input_target", "var1", "var2", "var3")],
                      record={"class": "Image.Analysis.FixedForms.VariationsMetaparams", "version": 0,
                              "fields": [["int32", v] for v in VARIATIONS_GEOMETRY + (4,)]})
    else:
        neutral.write(model.extractor, os.path.join(args.work, "extractor.json"), filler=dict(FILLER, input="template"))
        neutral.write(model.filter, os.path.join(args.work, "variants.json"), filler=dict(FILLER, input="image"),
                      record={"class": "Image.Analysis.FixedForms.Metaparams", "version": 0,
                              "fields": [["int32", v] for v in TEMPLATE_GEOMETRY]})
    torch.save(model.state_dict(), os.path.join(args.work, f"{args.network}.pt"))


if __name__ == "__main__":
    main()
