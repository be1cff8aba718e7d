"""The shipped analysers measured on the corpus's held-out pages and their photographs, Tesseract
beside them on the same images in the same run:

    /usr/bin/python3 tools/corpus/evaluate.py --corpus build/corpus --analyse build/default/bin/analyse
        [--work DIR] [--jobs 4] [--readme models/README.md] [NAME...]

NAME picks measurements: craft, fast, seglinks, text-on-photo, tesseract (text detection),
orientation, writing-type, lines (all by default). Text detection matches found quadrangles with the
words by the strict rule and by the line-run rule (tools/corpus/matching.py), per set and per script
(a page's script: the commonest other than Latin when it holds a tenth of its words, else Latin). Orientation turns every clean page by the four
quarter turns; writing type is asked of every clean page; lines are the lines verb's (its default
detector) and Tesseract's (its level-4 lines), a found line matching a true line when it holds
the same words. The table is printed and, with --readme, written between the README's markers.
"""

import argparse
import json
import multiprocessing
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "train"))

import matching  # noqa: E402
import progress  # noqa: E402

DETECTORS = {"craft": ["detect-text", "--detector", "craft"], "fast": ["detect-text", "--detector", "fast"],
             "seglinks": ["detect-text", "--detector", "seglinks"], "text-on-photo": ["text-on-photo"]}
TURNS = ["Normal", "RotatedToLeft", "Inverted", "RotatedToRight"]  # quarter turns counter-clockwise
# Tesseract's language data for the languages of the held-out refcards; English otherwise.
TESSERACT_LANGUAGES = {"ru": "rus", "uk": "rus", "bg": "rus", "el": "ell", "hi": "hin", "ja": "jpn", "ko": "kor",
                       "zh_CN": "chi_sim", "zh_TW": "chi_tra"}
TESSERACT_SCRIPTS = {"Latin": "CyrillicGreekLatin", "Cyrillic": "CyrillicGreekLatin", "Greek": "CyrillicGreekLatin",
                     "Han": "ChinaJapanese", "Japanese": "ChinaJapanese", "Katakana": "ChinaJapanese",
                     "Hiragana": "ChinaJapanese", "Hangul": "Korean", "Arabic": "Arabic", "Hebrew": "Hebrew",
                     "Thai": "Thai", "Georgian": "Georgian", "Armenian": "Armenian", "Bengali": "Bangla",
                     "Myanmar": "Burmese"}
BEGIN, END = "<!-- corpus evaluation: begin -->", "<!-- corpus evaluation: end -->"
ALL = ["craft", "fast", "seglinks", "text-on-photo", "tesseract", "orientation", "writing-type", "lines"]


def run_analyse(job):
    """One analyse run over a chunk of images: its JSON lines by image."""
    analyse, verb, images = job
    output = subprocess.run([analyse] + verb + images, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, check=False).stdout
    results = {}
    for line in output.splitlines():
        try:
            result = json.loads(line)
        except json.JSONDecodeError:
            continue
        results[result.get("image")] = result
    return results


def analysed(pool, analyse, verb, images, jobs):
    # One run a worker: the host tool loads its networks once a run.
    chunks = [images[i::jobs] for i in range(min(len(images), jobs))]
    results = {}
    shown = progress.ProgressLine("evaluate: " + " ".join(verb), len(images))
    shown.done(0)
    done = 0
    for chunk, part in zip(chunks, pool.imap(run_analyse, [(analyse, verb, chunk) for chunk in chunks])):
        results.update(part)
        done += len(chunk)
        shown.done(done)
    shown.close()
    failed = [image for image in images if image not in results]
    if failed:
        # Counted as finding nothing, but said.
        print(f"evaluate: {' '.join(verb)} gave no result for {len(failed)} of {len(images)} images", file=sys.stderr)
    return [results.get(image, {}) for image in images]


def tesseract(job):
    """Tesseract's words (level 5, confidence above 0) with their line keys, and its orientation and
    script (--psm 0) of one image."""
    image, language, what = job
    environment = dict(os.environ, OMP_THREAD_LIMIT="1")
    if what == "osd":
        output = subprocess.run(["tesseract", image, "-", "--psm", "0"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=environment).stdout
        fields = dict(line.split(":", 1) for line in output.splitlines() if ":" in line)
        rotate = fields.get("Rotate", "").strip()
        return {"orientation": TURNS[int(rotate) // 90 % 4] if rotate.isdigit() else "Unknown",
                "writing_type": TESSERACT_SCRIPTS.get(fields.get("Script", "").strip(), "Unknown")}
    output = subprocess.run(["tesseract", image, "-", "-l", language, "--psm", "3", "tsv"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=environment).stdout
    words = []
    for line in output.splitlines()[1:]:
        fields = line.split("\t")
        if len(fields) >= 12 and fields[0] == "5" and float(fields[10]) > 0:
            left, top, width, height = (int(v) for v in fields[6:10])
            words.append({"quadrangle": [[left, top], [left + width, top], [left + width, top + height], [left, top + height]],
                          "line": tuple(int(v) for v in fields[1:5])})
    return {"objects": words}


def found_quadrangles(result):
    return [o["quadrangle"] for o in result.get("objects", result.get("areas", []))]


def page_script(words, key="script"):
    """A page's script (or writing type): the commonest one other than Latin (CyrillicGreekLatin)
    when it has at least a tenth of the page's words (pages in Japanese or Russian hold many Latin
    commands and names), else Latin's; "Unknown" for a page of digits and signs."""
    common = "Latin" if key == "script" else "CyrillicGreekLatin"
    counts = {}
    for word in words:
        if word["script"] not in ("Digits", "None"):
            counts[word[key]] = counts.get(word[key], 0) + 1
    others = sorted((-count, name) for name, count in counts.items() if name != common)
    if others and -others[0][0] >= 0.1 * sum(counts.values()):
        return others[0][1]
    return common if common in counts else "Unknown"


def tesseract_results(pool, jobs, cache):
    """Tesseract's answers for (image, language, what) jobs, each job run once per evaluation."""
    missing = [job for job in dict.fromkeys(jobs) if job not in cache]
    shown = progress.ProgressLine("evaluate: tesseract", len(missing))
    shown.done(0)
    for done, (job, result) in enumerate(zip(missing, pool.imap(tesseract, missing)), 1):
        cache[job] = result
        shown.done(done)
    shown.close()
    return [cache[job] for job in jobs]


def detection_counts(truth, found):
    words = [w["quad"] for w in truth["words"]]
    lines = [tuple(line["words"]) for line in truth["lines"]]
    strict = matching.strict_matches(words, found)
    run_words, run_found = matching.line_run_matches(words, lines, found)
    return [len(words), len(found), len(strict), len(strict), len(words), len(found), len(run_words), len(run_found)]


def figures(counts):
    total = [sum(c[i] for c in counts) for i in range(8)]
    return matching.recall_precision_f(*total[0:4]), matching.recall_precision_f(*total[4:8]), total[0]


def line_figures(truth, found_lines):
    """(found lines with words, their purity, true lines, their completeness, exact) of one page:
    found_lines is a list of lists of found quadrangles, each line's words."""
    words = [w["quad"] for w in truth["words"]]
    line_of = {}
    for index, (first, count) in enumerate(line["words"] for line in truth["lines"]):
        for i in range(first, first + count):
            line_of[i] = index
    all_found = [quad for line in found_lines for quad in line]
    runs = matching.line_run_pairs(words, [tuple(line["words"]) for line in truth["lines"]], all_found)
    position, found_words = 0, []
    for line in found_lines:
        held = set()
        for run in runs[position:position + len(line)]:
            if run:
                held.update(range(run[0], run[1] + 1))
        position += len(line)
        found_words.append(held)
    pure, counted = 0, 0
    for held in found_words:
        if held:
            counted += 1
            lines_held = [line_of[i] for i in held]
            pure += max(lines_held.count(l) for l in set(lines_held)) / len(lines_held)
    complete, exact = 0.0, 0
    for index, (first, count) in enumerate(line["words"] for line in truth["lines"]):
        members = set(range(first, first + count))
        best = max((len(members & held) for held in found_words), default=0)
        complete += best / count
        exact += any(held == members for held in found_words)
    return counted, pure, len(truth["lines"]), complete, exact


def turned_name(work, image, quarter):
    return os.path.join(work, os.path.basename(os.path.dirname(image)) + "-" + os.path.basename(image)[:-4]
                        + f"-turn{quarter}.png")


def load(path):
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


def percent(value):
    return f"{value:.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", required=True, help="the folder scripts/corpus built (pages/, photographs/)")
    parser.add_argument("--analyse", required=True, help="the host tool")
    parser.add_argument("--work", default=None, help="where the turned pages go (default CORPUS/evaluation)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--readme", default=None)
    parser.add_argument("--pages-per-document", type=int, default=2,
                        help="the first pages of each held-out document measured (0: all)")
    parser.add_argument("names", nargs="*", default=ALL)
    args = parser.parse_args()
    unknown = [name for name in args.names if name not in ALL]
    if unknown:
        parser.error(f"no such measurement: {', '.join(unknown)} (known: {', '.join(ALL)})")
    pages_folder = os.path.join(args.corpus, "pages", "held-out")
    photos_folder = os.path.join(args.corpus, "photographs", "held-out")
    sets = []
    for name, folder in (("pages", pages_folder), ("photographs", photos_folder)):
        truths = [t for t in load(os.path.join(folder, "truth.json"))
                  if not args.pages_per_document or t["page"] <= args.pages_per_document]
        sets.append((name, [os.path.join(folder, t["image"]) for t in truths], truths))
    work = args.work or os.path.join(args.corpus, "evaluation")
    os.makedirs(work, exist_ok=True)
    lines_out, cache = [], {}
    with multiprocessing.Pool(args.jobs) as pool:
        # Text detection.
        detection = {}
        for name in [n for n in ALL[:5] if n in args.names]:
            for set_name, images, truths in sets:
                if name == "tesseract":
                    results = tesseract_results(pool, [(image, TESSERACT_LANGUAGES.get(t["language"], "eng"), "words")
                                                       for image, t in zip(images, truths)], cache)
                else:
                    results = analysed(pool, args.analyse, DETECTORS[name], images, args.jobs)
                counts = pool.starmap(detection_counts, [(t, found_quadrangles(r)) for t, r in zip(truths, results)])
                detection[(name, set_name)] = (counts, results)
        if detection:
            lines_out += ["Text detection on the held-out corpus (strict: one found quadrangle to one word, IoU ≥ 0.5; "
                          "line run: a found quadrangle for a word or a run of neighbouring words of one line):", "",
                          "| Analyser | Set | Strict recall, precision, F | Line-run recall, precision, F |",
                          "|---|---|---|---|"]
            for (name, set_name), (counts, _) in detection.items():
                strict, runs, _ = figures(counts)
                lines_out.append(f"| {name} | {set_name} | {', '.join(map(percent, strict))} | {', '.join(map(percent, runs))} |")
            lines_out += ["", "Strict F per script of the page (the commonest script other than Latin when it holds a tenth of the page's words, else Latin):", ""]
            names = sorted({name for name, _ in detection}, key=ALL.index)
            lines_out += ["| Script | Set | Pages | Words | " + " | ".join(names) + " |",
                          "|---|---|---|---|" + "---|" * len(names)]
            for set_name, _, truths in sets:
                scripts = [page_script(t["words"]) for t in truths]
                for script in sorted(set(scripts)):
                    chosen = [i for i, s in enumerate(scripts) if s == script]
                    cells = []
                    for name in names:
                        if (name, set_name) in detection:
                            cells.append(percent(figures([detection[(name, set_name)][0][i] for i in chosen])[0][2]))
                    words = sum(len(truths[i]["words"]) for i in chosen)
                    lines_out.append(f"| {script} | {set_name} | {len(chosen)} | {words} | " + " | ".join(cells) + " |")
        _, page_images, page_truths = sets[0]
        if "orientation" in args.names:
            turned = []
            import cv2  # only here: the turned pages
            codes = [None, cv2.ROTATE_90_COUNTERCLOCKWISE, cv2.ROTATE_180, cv2.ROTATE_90_CLOCKWISE]
            for image in page_images:
                picture = None
                for quarter in range(4):
                    path = image if quarter == 0 else turned_name(work, image, quarter)
                    if not os.path.exists(path):
                        picture = cv2.imread(image) if picture is None else picture
                        cv2.imwrite(path, cv2.rotate(picture, codes[quarter]))
                    turned.append((path, TURNS[quarter]))
            paths = [path for path, _ in turned]
            answers = {}
            for detector in ("craft", "fast"):
                answers[f"ours ({detector})"] = [r.get("orientation", "Unknown") for r in
                                                  analysed(pool, args.analyse, ["orientation", "--detector", detector], paths, args.jobs)]
            answers["Tesseract"] = [r["orientation"] for r in tesseract_results(pool, [(p, "", "osd") for p in paths], cache)]
            lines_out += ["", f"Orientation of {len(page_images)} clean held-out pages in each of the four quarter turns "
                          "(share right; Unknown answers count as wrong):", "",
                          "| Analyser | " + " | ".join(TURNS) + " | All | Unknown |", "|---|" + "---|" * 6]
            for name, given in answers.items():
                cells = []
                for turn in TURNS:
                    chosen = [g for g, (_, truth) in zip(given, turned) if truth == turn]
                    cells.append(percent(sum(g == turn for g in chosen) / len(chosen)))
                right = sum(g == t for g, (_, t) in zip(given, turned)) / len(turned)
                lines_out.append(f"| {name} | " + " | ".join(cells) + f" | {percent(right)} | {given.count('Unknown')} |")
        if "writing-type" in args.names:
            truth_types = [page_script(t["words"], "writing_type") for t in page_truths]
            ours = [r.get("writing_type", "Unknown") for r in analysed(pool, args.analyse, ["writing-type"], page_images, args.jobs)]
            theirs = [r["writing_type"] for r in tesseract_results(pool, [(p, "", "osd") for p in page_images], cache)]
            scripts = [page_script(t["words"]) for t in page_truths]
            lines_out += ["", "Writing type of the clean held-out pages (the type of their script), share right "
                          "per script:", "", "| Script | Pages | Ours | Tesseract |", "|---|---|---|---|"]
            for script in sorted(set(scripts)) + ["All"]:
                chosen = [i for i, s in enumerate(scripts) if s == script or script == "All"]
                lines_out.append(f"| {script} | {len(chosen)} | "
                                 f"{percent(sum(ours[i] == truth_types[i] for i in chosen) / len(chosen))} | "
                                 f"{percent(sum(theirs[i] == truth_types[i] for i in chosen) / len(chosen))} |")
        if "lines" in args.names:
            ours = analysed(pool, args.analyse, ["lines"], page_images, args.jobs)
            ours_lines = [[line["quadrangles"] for line in r.get("lines", [])] for r in ours]
            theirs = tesseract_results(pool, [(p, TESSERACT_LANGUAGES.get(t["language"], "eng"), "words")
                                              for p, t in zip(page_images, page_truths)], cache)
            theirs_lines = []
            for result in theirs:
                grouped = {}
                for word in result["objects"]:
                    grouped.setdefault(word["line"], []).append(word["quadrangle"])
                theirs_lines.append([grouped[key] for key in sorted(grouped)])
            lines_out += ["", "Text lines of the clean held-out pages (a found line's words are those its words "
                          "match by the line-run rule): purity (the share of a found line's words from its "
                          "commonest true line), completeness (the share of a true line's words in the found "
                          "line that holds most of them), true lines found exactly:", "",
                          "| Analyser | Purity | Completeness | Exact |", "|---|---|---|---|"]
            for name, found in (("ours (lines)", ours_lines), ("Tesseract", theirs_lines)):
                totals = [0, 0.0, 0, 0.0, 0]
                for values in pool.starmap(line_figures, zip(page_truths, found)):
                    totals = [a + b for a, b in zip(totals, values)]
                lines_out.append(f"| {name} | {percent(totals[1] / max(totals[0], 1))} | "
                                 f"{percent(totals[3] / max(totals[2], 1))} | {percent(totals[4] / max(totals[2], 1))} |")
    words = sum(len(t["words"]) for t in page_truths)
    header = [f"On {len(page_truths)} held-out pages of the corpus ({words} words; 150 dpi, colour) and their "
              f"{len(sets[1][2])} photographs.", ""]
    table = "\n".join(header + lines_out)
    print(table)
    if args.readme:
        with open(args.readme, encoding="utf-8") as stream:
            text = stream.read()
        if BEGIN in text and END in text:
            text = text[:text.index(BEGIN) + len(BEGIN)] + "\n" + table + "\n" + text[text.index(END):]
        else:
            text = text.rstrip("\n") + "\n\n" + BEGIN + "\n" + table + "\n" + END + "\n"
        with open(args.readme, "w", encoding="utf-8") as stream:
            stream.write(text)


if __name__ == "__main__":
    main()
