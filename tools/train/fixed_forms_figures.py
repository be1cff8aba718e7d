"""The fixed-form filters' figures on rendered fields, through the module itself (scripts/analyse
filter-field --template, field-features with filter-field --features, filter-variations):

    /usr/bin/python3 tools/train/fixed_forms_figures.py --analyse scripts/analyse [--patterns DIR] FOLDER

FOLDER holds the renderer's fields (render --kind field --variations 4), in parts 0 .. 3 or as they
are. Prints, per filter, the pixel F-measure of the filled-in strokes (strict, and within a pixel)
and the share of printed-form pixels left white (not ink, and pure white). With --picture OUT, draws
one field before and after each filter into OUT (the first box for template filtering, the first
comb by variants, the first line for variations filtering).
"""

import argparse
import concurrent.futures
import os
import subprocess
import tempfile

import numpy as np

import fixed_forms

# The layout of the field each filter is pictured on.
LAYOUTS = ("box", "comb", "line")


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {done.stderr}")


def filtered(analyse, patterns, folder, truth, scratch):
    """The three filters' results of the field (RGB), in the order template, variants, variations."""
    stem = os.path.join(scratch, os.path.splitext(truth["image"])[0])
    path = lambda name: os.path.join(folder, name)
    base = [analyse] + (["--patterns", patterns] if patterns else [])
    run(base + ["filter-field", "--template", path(truth["template"]), path(truth["image"]), stem + ".template.png"])
    run(base + ["field-features", "--out", stem + ".features", path(truth["template"])])
    run(base + ["filter-field", "--features", stem + ".features", path(truth["image"]), stem + ".variants.png"])
    run(base + ["filter-variations", path(truth["image"])] + [path(v["image"]) for v in truth["variations"][:3]] +
        [stem + ".variations.png"])
    return [fixed_forms.read_rgb(scratch, stem + f".{kind}.png") for kind in ("template", "variants", "variations")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True)
    parser.add_argument("--patterns")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--picture")
    parser.add_argument("folder")
    args = parser.parse_args()
    parts = [os.path.join(args.folder, p) for p in sorted(os.listdir(args.folder))
             if os.path.exists(os.path.join(args.folder, p, "truth.json"))] or [args.folder]
    counts = np.zeros((3, 8))
    pictured = {}
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for folder in parts:
            batch = list(fixed_forms.fields(folder))
            results = pool.map(lambda field: filtered(args.analyse, args.patterns, folder, field["truth"], scratch),
                               batch)
            for field, outputs in zip(batch, results):
                for kind, output in enumerate(outputs):
                    counts[kind] += fixed_forms.field_counts(field, output)
                    if field["truth"]["layout"] == LAYOUTS[kind] and kind not in pictured:
                        pictured[kind] = (field["fillings"][0][0], output)
    fields = sum(1 for folder in parts for _ in fixed_forms.fields(folder))
    for name, kind_counts in zip(("template filtering", "filtering by variants", "variations filtering"), counts):
        figures = fixed_forms.figures_of(kind_counts)
        print(f"{name} (the module, {fields} held-out fields): strokes F-measure {figures['f_measure']:.3f} "
              f"(precision {figures['precision']:.3f}, recall {figures['recall']:.3f}; within a pixel "
              f"{figures['f_measure_within_a_pixel']:.3f}), printed form left white {figures['form_not_ink']:.3f} "
              f"(pure white {figures['form_left_white']:.3f})", flush=True)
    if args.picture:
        fixed_forms.picture([pictured[kind] for kind in sorted(pictured)], args.picture)


if __name__ == "__main__":
    main()
