"""A page corpus from PDF documents with exact word boxes:

    /usr/bin/python3 tools/corpus/corpus.py build --out DIR [--split tools/corpus/split.txt]
        [--root /usr/share/doc] [--jobs 4] [--pages 4] [--dpi 100,150,200,300]

Each listed document's first pages are rasterised by pdftoppm at every resolution, gray and
colour, as DIR/<set>/<document>/p<N>-<dpi>-<gray|colour>.png, each with its ground truth beside it
(.json, the renderer's form: words with text, quadrangle, script and writing type, lines and
blocks with their runs, the raster's size, the document, page, language and set); DIR/<set>/
truth.json lists the ground truths of the set's 150-dpi colour rasters, as a render folder's does.
The boxes are pdftotext -bbox-layout's in points, scaled to each raster. A document that
pdftotext cannot read, and a page that has no text layer or whose boxes miss its ink, is skipped
with one line and counted in DIR/corpus.json, which also holds the corpus's size. The same inputs
give the same bytes.
"""

import argparse
import gzip
import json
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import boxes  # noqa: E402
import ink  # noqa: E402

SETS = ("training", "validation", "held-out")
CHECK_DPI = 100
LISTED_DPI, LISTED_COLOUR = 150, True


class SplitError(Exception):
    pass


def read_split(path):
    """The (set, document) pairs of a split list, in its order; a document in two sets, an unknown
    set or a malformed line is refused."""
    entries, seen = [], {}
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 2 or fields[0] not in SETS:
                raise SplitError(f"{path}:{number}: expected '<set> <document>' with a set of {', '.join(SETS)}")
            if document_id(fields[1]) in seen:
                raise SplitError(f"{path}:{number}: {fields[1]} is listed twice (first at line {seen[document_id(fields[1])]})")
            seen[document_id(fields[1])] = number
            entries.append((fields[0], fields[1]))
    return entries


def document_id(path):
    """A document's folder name: its path without the PDF suffixes, '/' turned into '.'."""
    return re.sub(r"\.pdf(\.gz)?$", "", path).replace("/", ".")


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, **kwargs)


def png_size(path):
    with open(path, "rb") as stream:
        header = stream.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise ink.MalformedRaster(f"{path} is no PNG")
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def raster(pdf, page, dpi, colour, prefix):
    """pdftoppm's raster of one page (PNG, or binary PGM for gray when prefix ends in .pgm)."""
    pgm = prefix.endswith(".pgm")
    command = ["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), "-singlefile"]
    command += [] if colour else ["-gray"]
    command += [] if pgm else ["-png"]
    if pgm:
        result = run(command + [pdf])
        return result.returncode == 0 and result.stdout, result.stdout
    result = run(command + [pdf, prefix])
    return result.returncode == 0 and os.path.exists(prefix + ".png"), None


def build_document(job):
    """Writes one document's pages; returns its record and the lines it skipped with."""
    set_name, relative, root, out, pages_wanted, resolutions = job
    identifier = document_id(relative)
    record = {"document": relative, "set": set_name, "pages": 0, "dropped": {}, "words": {}}
    skipped = []

    def drop(reason, what):
        record["dropped"][reason] = record["dropped"].get(reason, 0) + 1
        skipped.append(f"corpus: skipped {what}: {reason}")

    source = os.path.join(root, relative)
    language = boxes.language_of(os.path.basename(relative))
    with tempfile.TemporaryDirectory() as work:
        pdf = os.path.join(work, "document.pdf")
        try:
            with (gzip.open if source.endswith(".gz") else open)(source, "rb") as stream, open(pdf, "wb") as copy:
                copy.write(stream.read())
        except (OSError, EOFError) as error:
            drop("unreadable file", f"{relative} ({error.__class__.__name__})")
            return record, skipped
        layout = run(["pdftotext", "-bbox-layout", "-f", "1", "-l", str(pages_wanted), pdf, "-"])
        try:
            if layout.returncode != 0:
                raise boxes.MalformedBoxes("pdftotext cannot read it")
            pages = boxes.parse_pages(layout.stdout)
        except boxes.MalformedBoxes as error:
            drop("not a readable PDF", f"{relative} ({error})")
            return record, skipped
        if not pages:
            drop("not a readable PDF", f"{relative} (no pages)")
            return record, skipped
        folder = os.path.join(out, set_name, identifier)
        for number, page in enumerate(pages, 1):
            name = f"{relative} page {number}"
            if not page["blocks"]:
                drop("no text layer", name)
                continue
            ok, data = raster(pdf, number, CHECK_DPI, False, ".pgm")
            try:
                gray = ink.read_pgm(data) if ok else None
            except ink.MalformedRaster:
                gray = None
            if gray is None:
                drop("cannot be rasterised", name)
                continue
            scale_x, scale_y = gray.shape[1] / page["size"][0], gray.shape[0] / page["size"][1]
            word_boxes = [[b[0] * scale_x, b[1] * scale_y, b[2] * scale_x, b[3] * scale_y]
                          for block in page["blocks"] for line in block for _, b in line]
            passes, figures = ink.ink_check(gray, word_boxes)
            if not passes:
                drop("boxes miss the ink", f"{name} (inked words {figures['inked_words']}, ink inside "
                     f"{figures['inside']}, outside {figures['outside']})")
                continue
            os.makedirs(folder, exist_ok=True)
            for dpi in resolutions:
                for colour in (False, True):
                    stem = f"p{number:03d}-{dpi}-{'colour' if colour else 'gray'}"
                    ok, _ = raster(pdf, number, dpi, colour, os.path.join(folder, stem))
                    if not ok:
                        raise RuntimeError(f"pdftoppm failed on {name} at {dpi} dpi after rasterising it before")
                    width, height = png_size(os.path.join(folder, stem + ".png"))
                    truth = {"image": stem + ".png", "mask": "", "width": width, "height": height}
                    truth.update(boxes.ground_truth(page, width / page["size"][0], height / page["size"][1]))
                    truth.update({"document": relative, "page": number, "language": language, "set": set_name,
                                  "dpi": dpi, "colour": colour})
                    with open(os.path.join(folder, stem + ".json"), "w", encoding="utf-8") as stream:
                        json.dump(truth, stream, ensure_ascii=False)
            record["pages"] += 1
            for word in truth["words"]:
                record["words"][word["script"]] = record["words"].get(word["script"], 0) + 1
    return record, skipped


def summary(records):
    """The corpus's size per set and script, and what was dropped."""
    totals = {}
    for record in records:
        entry = totals.setdefault(record["set"], {"documents": 0, "pages": 0, "words": {}, "dropped": {}})
        entry["documents"] += 1 if record["pages"] else 0
        entry["pages"] += record["pages"]
        for key, value in record["words"].items():
            entry["words"][key] = entry["words"].get(key, 0) + value
        for key, value in record["dropped"].items():
            entry["dropped"][key] = entry["dropped"].get(key, 0) + value
    for entry in totals.values():
        entry["words"] = dict(sorted(entry["words"].items()))
        entry["dropped"] = dict(sorted(entry["dropped"].items()))
    return {"sets": {name: totals[name] for name in SETS if name in totals}, "documents": records}


def write_listings(out, records):
    for set_name in SETS:
        truths = []
        for record in records:
            if record["set"] != set_name or not record["pages"]:
                continue
            folder = os.path.join(out, set_name, document_id(record["document"]))
            stems = sorted(f for f in os.listdir(folder)
                           if f.endswith(f"-{LISTED_DPI}-{'colour' if LISTED_COLOUR else 'gray'}.json"))
            for stem in stems:
                with open(os.path.join(folder, stem), encoding="utf-8") as stream:
                    truth = json.load(stream)
                truth["image"] = os.path.join(document_id(record["document"]), truth["image"])
                truths.append(truth)
        if truths:
            with open(os.path.join(out, set_name, "truth.json"), "w", encoding="utf-8") as stream:
                json.dump(truths, stream, ensure_ascii=False)


def build(args):
    entries = read_split(args.split)
    resolutions = [int(value) for value in args.dpi.split(",")]
    if not resolutions or any(value < 36 or value > 600 for value in resolutions):
        raise SplitError("--dpi takes resolutions of 36 to 600")
    if args.pages < 1 or args.jobs < 1:
        raise SplitError("--pages and --jobs take a positive count")
    jobs = [(set_name, relative, args.root, args.out, args.pages, resolutions) for set_name, relative in entries]
    os.makedirs(args.out, exist_ok=True)
    records = []
    with multiprocessing.Pool(args.jobs) as pool:
        for record, skipped in pool.imap(build_document, jobs):
            for line in skipped:
                print(line, file=sys.stderr)
            records.append(record)
    write_listings(args.out, records)
    result = summary(records)
    with open(os.path.join(args.out, "corpus.json"), "w", encoding="utf-8") as stream:
        json.dump(result, stream, indent=1, ensure_ascii=False)
        stream.write("\n")
    for name, entry in result["sets"].items():
        dropped = sum(entry["dropped"].values())
        print(f"{name}: {entry['documents']} documents, {entry['pages']} pages, words "
              + ", ".join(f"{k} {v}" for k, v in entry["words"].items()) + f"; {dropped} skipped")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    build_command = commands.add_parser("build")
    here = os.path.dirname(os.path.abspath(__file__))
    build_command.add_argument("--out", required=True)
    build_command.add_argument("--split", default=os.path.join(here, "split.txt"))
    build_command.add_argument("--root", default="/usr/share/doc")
    build_command.add_argument("--jobs", type=int, default=4)
    build_command.add_argument("--pages", type=int, default=4)
    build_command.add_argument("--dpi", default="100,150,200,300")
    args = parser.parse_args()
    try:
        build(args)
    except (SplitError, OSError) as error:
        print(f"corpus: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
