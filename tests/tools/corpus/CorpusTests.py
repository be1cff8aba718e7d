"""The corpus program on small PDFs written here: box extraction against the raster's ink, the ink
check, skipped inputs, determinism, the split rule and the word matchers on hand-made cases."""

import gzip
import io
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "corpus"))

import boxes  # noqa: E402
import corpus  # noqa: E402
import evaluate  # noqa: E402
import ink  # noqa: E402
import matching  # noqa: E402
import progress  # noqa: E402

PAGE_WIDTH, PAGE_HEIGHT = 300, 200


def pdf(pages):
    """A PDF of pages, each a content stream, with Helvetica as font F1 (no embedded font)."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    kids = []
    for content in pages:
        stream = content.encode("latin-1")
        objects.append(f"<< /Length {len(stream)} >>\nstream\n{content}\nendstream")
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {PAGE_WIDTH} {PAGE_HEIGHT}] "
                       f"/Resources << /Font << /F1 3 0 R >> >> /Contents {len(objects)} 0 R >>")
        kids.append(f"{len(objects)} 0 R")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>"
    data, offsets = b"%PDF-1.4\n", []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1")
    xref = len(data)
    data += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    data += "".join(f"{offset:010d} 00000 n \n" for offset in offsets).encode()
    data += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return data


def text(x, y, words, size=20, mode=0):
    return f"BT /F1 {size} Tf {mode} Tr {x} {y} Td ({words}) Tj ET"


# Page 1: two lines of visible words; page 2: invisible text (its boxes hold no ink); page 3: a
# filled rectangle and no text.
GOOD = "\n".join([text(20, 150, "Hello world"), text(20, 100, "Second line here")])
INVISIBLE = text(20, 150, "Nothing to see", mode=3) + "\n0 0 0 rg 20 20 100 30 re f"
NO_TEXT = "0 0 0 rg 20 20 200 100 re f"


def build(folder, documents, extra=()):
    """Writes the documents (name: bytes) and a split of them, builds the corpus; (result, out)."""
    root = os.path.join(folder, "doc")
    os.makedirs(root, exist_ok=True)
    split = os.path.join(folder, "split.txt")
    with open(split, "w") as stream:
        for name, data in documents.items():
            with open(os.path.join(root, name), "wb") as document:
                document.write(data)
            stream.write(f"held-out {name}\n")
    out = os.path.join(folder, "corpus")
    result = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "corpus", "corpus.py"), "build", "--out", out,
                             "--split", split, "--root", root, "--dpi", "100,200", "--jobs", "2", *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return result, out


def ink_columns(gray, top, bottom):
    """The columns of a band of rows that hold ink."""
    band = gray[int(top):int(bottom) + 1]
    return [x for x in range(gray.shape[1]) if (band[:, x] < 128).any()]


class CorpusBuildTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.result, cls.out = build(cls.folder.name, {
            "good.pdf": pdf([GOOD, INVISIBLE, NO_TEXT]),
            "zipped.pdf.gz": gzip.compress(pdf([GOOD]), mtime=0),
            "corrupt.pdf": b"%PDF-1.4\nthis is no PDF at all\n",
            "truncated.pdf.gz": gzip.compress(pdf([GOOD]), mtime=0)[:40],
        })
        cls.page = os.path.join(cls.out, "held-out", "good")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def truth(self, stem):
        with open(os.path.join(self.page, stem + ".json")) as stream:
            return json.load(stream)

    def test_words_lines_and_blocks_come_with_their_runs(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        truth = self.truth("p001-200-gray")
        self.assertEqual([w["text"] for w in truth["words"]], ["Hello", "world", "Second", "line", "here"])
        self.assertEqual([line["words"] for line in truth["lines"]], [[0, 2], [2, 3]])
        self.assertEqual(sum(block["lines"][1] for block in truth["blocks"]), 2)
        self.assertEqual((truth["width"], truth["height"]), (math.ceil(PAGE_WIDTH * 200 / 72), math.ceil(PAGE_HEIGHT * 200 / 72)))
        self.assertEqual((truth["dpi"], truth["colour"], truth["page"]), (200, False, 1))

    def test_boxes_hold_the_ink_of_their_words_at_every_resolution(self):
        for dpi in (100, 200):
            scale = dpi / 72
            with self.subTest(dpi=dpi):
                truth = self.truth(f"p001-{dpi}-gray")
                gray = ink.read_pgm(subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-singlefile",
                                                    os.path.join(self.folder.name, "doc", "good.pdf")],
                                                   stdout=subprocess.PIPE, check=True).stdout)
                first = truth["words"][0]["quad"]
                # Text starts at 20 pt; the baseline, 150 pt from the bottom, lies inside the box.
                self.assertAlmostEqual(first[0][0], 20 * scale, delta=0.5)
                self.assertLess(first[0][1], (PAGE_HEIGHT - 150) * scale)
                self.assertGreater(first[2][1], (PAGE_HEIGHT - 150) * scale)
                # The line's ink spans its words' boxes, to the side bearings of its outer letters.
                line = truth["words"][0:2]
                columns = ink_columns(gray, line[0]["quad"][0][1], line[0]["quad"][2][1])
                # (Helvetica's bearings at 20 pt are under 2.5 pt.)
                self.assertGreaterEqual(columns[0], line[0]["quad"][0][0] - 1)
                self.assertAlmostEqual(columns[0], line[0]["quad"][0][0], delta=2.5 * scale)
                self.assertLessEqual(columns[-1], line[1]["quad"][1][0] + 1)
                self.assertAlmostEqual(columns[-1], line[1]["quad"][1][0], delta=2.5 * scale)

    def test_skipped_inputs_take_one_line_each_and_are_counted(self):
        lines = self.result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 4, lines)
        self.assertIn("good.pdf page 2 (", lines[0])
        self.assertIn("boxes miss the ink", lines[0])
        self.assertIn("good.pdf page 3: no text layer", lines[1])
        self.assertIn("corrupt.pdf", lines[2])
        self.assertIn("not a readable PDF", lines[2])
        self.assertIn("truncated.pdf.gz", lines[3])
        self.assertIn("unreadable file", lines[3])
        with open(os.path.join(self.out, "corpus.json")) as stream:
            summary = json.load(stream)["sets"]["held-out"]
        self.assertEqual(summary["dropped"], {"boxes miss the ink": 1, "no text layer": 1, "not a readable PDF": 1,
                                              "unreadable file": 1})
        self.assertEqual((summary["documents"], summary["pages"]), (2, 2))
        self.assertEqual(summary["words"], {"Latin": 10})
        self.assertFalse(any(name.startswith("p002") or name.startswith("p003") for name in os.listdir(self.page)))

    def test_a_second_build_writes_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            _, again = build(folder, {"good.pdf": pdf([GOOD, INVISIBLE, NO_TEXT]),
                                      "zipped.pdf.gz": gzip.compress(pdf([GOOD]), mtime=0),
                                      "corrupt.pdf": b"%PDF-1.4\nthis is no PDF at all\n",
                                      "truncated.pdf.gz": gzip.compress(pdf([GOOD]), mtime=0)[:40]})
            for directory, _, files in os.walk(self.out):
                for name in files:
                    path = os.path.join(directory, name)
                    with open(path, "rb") as first, open(os.path.join(again, os.path.relpath(path, self.out)), "rb") as second:
                        self.assertEqual(first.read(), second.read(), path)


class InkCheckTests(unittest.TestCase):
    def page(self):
        import numpy as np
        gray = np.full((100, 200), 250, np.uint8)
        gray[20:30, 10:60] = 20  # a word's ink
        gray[20:30, 70:120] = 20
        return gray

    def test_boxes_on_the_ink_pass_and_shifted_ones_fail(self):
        cases = [("on the ink", [[10, 20, 60, 30], [70, 20, 120, 30]], True),
                 ("shifted down a line", [[10, 50, 60, 60], [70, 50, 120, 60]], False),
                 ("two of three on blank paper", [[10, 20, 60, 30], [130, 60, 180, 70], [130, 80, 180, 90]], False),
                 ("one of two on blank paper is allowed", [[10, 20, 60, 30], [130, 80, 135, 85]], True),
                 ("no boxes", [], False)]
        for name, word_boxes, passes in cases:
            with self.subTest(name):
                self.assertEqual(ink.ink_check(self.page(), word_boxes)[0], passes)

    def test_ink_outside_as_dense_as_inside_fails(self):
        gray = self.page()
        gray[40:100, :] = 20  # a dark picture below the words
        self.assertFalse(ink.ink_check(gray, [[10, 20, 60, 30], [70, 20, 120, 30]])[0])

    def test_malformed_rasters_are_refused(self):
        for data in (b"P6\n2 2\n255\n" + bytes(12), b"P5\n2 2\n255\n" + bytes(3), b"P5\n2"):
            with self.subTest(data=data), self.assertRaises(ink.MalformedRaster):
                ink.read_pgm(data)


class ScriptAndLanguageTests(unittest.TestCase):
    def test_scripts_and_writing_types_of_words(self):
        cases = [("naïve", "Latin", "CyrillicGreekLatin"), ("Привет,", "Cyrillic", "CyrillicGreekLatin"),
                 ("αβγ", "Greek", "CyrillicGreekLatin"), ("日本語", "Han", "ChinaJapanese"),
                 ("ひらがな", "Kana", "ChinaJapanese"), ("한국어", "Hangul", "Korean"),
                 ("हिन्दी", "Devanagari", "Unknown"), ("apt-get3", "Latin", "CyrillicGreekLatin"),
                 ("2023", "Digits", "Unknown"), ("—", "None", "Unknown"), ("Aб", "Latin", "CyrillicGreekLatin")]
        for word, script, writing_type in cases:
            with self.subTest(word):
                self.assertEqual(boxes.word_script(word), script)
                self.assertEqual(boxes.writing_type(script), writing_type)

    def test_language_from_the_file_name(self):
        cases = [("refcard-ru-a4.pdf.gz", "ru"), ("refcard-pt_BR-a4.pdf.gz", "pt_BR"), ("refcard-zh_TW-a4.pdf.gz", "zh_TW"),
                 ("babel-fr.pdf", "fr"), ("thmtest.pdf", None), ("amsldoc.pdf", None), ("x-qq.pdf", None)]
        for name, language in cases:
            with self.subTest(name):
                self.assertEqual(boxes.language_of(name), language)

    def test_malformed_layouts_are_refused(self):
        page = '<html xmlns="http://www.w3.org/1999/xhtml"><body><doc><page width="10" height="10">{}</page></doc></body></html>'
        for body in ('<word xMin="1" yMin="1" xMax="2">a</word>', '<word xMin="3" yMin="1" xMax="2" yMax="2">a</word>'):
            with self.subTest(body), self.assertRaises(boxes.MalformedBoxes):
                boxes.parse_pages(page.format(f"<flow><block><line>{body}</line></block></flow>"))
        with self.assertRaises(boxes.MalformedBoxes):
            boxes.parse_pages("<html><doc><page")


class SplitTests(unittest.TestCase):
    def split(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as stream:
            stream.write(text)
        try:
            return corpus.read_split(stream.name)
        finally:
            os.unlink(stream.name)

    def test_a_document_in_two_sets_or_an_unknown_set_is_refused(self):
        for text in ("training a.pdf\nheld-out a.pdf\n", "training a.pdf\ntraining a.pdf.gz\n", "test a.pdf\n",
                     "training a.pdf b.pdf\n"):
            with self.subTest(text), self.assertRaises(corpus.SplitError):
                self.split(text)
        self.assertEqual(self.split("# comment\n\ntraining a.pdf\nheld-out b.pdf\n"),
                         [("training", "a.pdf"), ("held-out", "b.pdf")])

    def test_the_shipped_split_keeps_languages_together_and_holds_out_every_script(self):
        entries = corpus.read_split(os.path.join(ROOT, "tools", "corpus", "split.txt"))
        sets_of_language, held_out_languages = {}, set()
        for set_name, document in entries:
            language = boxes.language_of(os.path.basename(document))
            if "refcard" in document:
                sets_of_language.setdefault(language, set()).add(set_name)
                if set_name == "held-out":
                    held_out_languages.add(language)
        self.assertTrue(all(len(sets) == 1 for sets in sets_of_language.values()), sets_of_language)
        # Latin, Cyrillic, Greek, Devanagari, Japanese, Korean and Chinese refcards are held out.
        for language in ("en", "ru", "el", "hi", "ja", "ko", "zh_TW"):
            self.assertIn(language, held_out_languages)
        # Latin, Cyrillic and Chinese refcards are trained on too.
        trained = {language for language, sets in sets_of_language.items() if "training" in sets}
        for language in ("ca", "bg", "zh_CN"):
            self.assertIn(language, trained)


class PhotographTests(unittest.TestCase):
    """Photographs of the fixture's pages: their word quadrangles lie on the words' ink."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        pages = [GOOD] * 6
        _, cls.corpus = build(cls.folder.name, {"good.pdf": pdf(pages)}, extra=("--pages", "6"))
        cls.out = os.path.join(cls.folder.name, "photographs")
        cls.result = cls.photograph(cls.out)

    @classmethod
    def photograph(cls, out):
        return subprocess.run([sys.executable, os.path.join(ROOT, "tools", "corpus", "photographs.py"), "--corpus",
                               cls.corpus, "--out", out, "--jobs", "2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_word_quadrangles_are_darker_than_the_paper_around_them(self):
        import cv2
        import numpy as np
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        with open(os.path.join(self.out, "held-out", "truth.json")) as stream:
            truths = json.load(stream)
        self.assertEqual(len(truths), 6)
        self.assertGreater(len({t["quarter_turn"] for t in truths}), 1)
        for truth in truths:
            with self.subTest(truth["image"]):
                gray = cv2.imread(os.path.join(self.out, "held-out", truth["image"]), cv2.IMREAD_GRAYSCALE)
                self.assertEqual((gray.shape[1], gray.shape[0]), (truth["width"], truth["height"]))

                def mean_in(quads):
                    mask = np.zeros(gray.shape, np.uint8)
                    for quad in quads:
                        cv2.fillConvexPoly(mask, np.int32(np.round(quad)), 1)
                    return gray[mask > 0].mean()

                words = [w["quad"] for w in truth["words"]]
                # The same quadrangles moved across the page by their own height: paper only.
                moved = [np.float32(q) + (np.float32(q[0]) - np.float32(q[3])) * 1.5 for q in words]
                self.assertLess(mean_in(words), mean_in(moved) - 20)
                # The words are the source page's boxes through the projection that put the page's corners
                # where the photograph shows the page: seen back through it, the photograph is the source.
                with open(os.path.join(self.corpus, truth["source"][:-4] + ".json")) as stream:
                    source = json.load(stream)
                corners = np.float32([[0, 0], [source["width"], 0], [source["width"], source["height"]],
                                      [0, source["height"]]])
                projection = cv2.getPerspectiveTransform(corners, np.float32(truth["page_quad"]))
                expected = cv2.perspectiveTransform(np.float32([w["quad"] for w in source["words"]]).reshape(1, -1, 2),
                                                    projection)[0]
                self.assertLess(np.abs(expected - np.float32(words).reshape(-1, 2)).max(), 0.05)
                page = cv2.imread(os.path.join(self.corpus, truth["source"]), cv2.IMREAD_GRAYSCALE)
                back = cv2.warpPerspective(gray, np.linalg.inv(projection), (page.shape[1], page.shape[0]))
                self.assertLess(back[page < 128].mean(), back[page > 200].mean() - 40)

    def test_a_second_run_writes_the_same_bytes(self):
        again = os.path.join(self.folder.name, "again")
        self.photograph(again)
        for name in sorted(os.listdir(os.path.join(self.out, "held-out"))):
            with open(os.path.join(self.out, "held-out", name), "rb") as first, \
                    open(os.path.join(again, "held-out", name), "rb") as second:
                self.assertEqual(first.read(), second.read(), name)


def square(x, y, side):
    return [[x, y], [x + side, y], [x + side, y + side], [x, y + side]]


class MatcherTests(unittest.TestCase):
    # Words of one line: [0, 10] x [0, 10] and [12, 22] x [0, 10].
    WORDS = [square(0, 0, 10), square(12, 0, 10)]
    LINES = [(0, 2)]

    def test_strict_and_line_run_rules_on_hand_made_cases(self):
        cases = [
            # name, found, strict pairs, line-run (words, found)
            ("exact boxes", self.WORDS, [(0, 0), (1, 1)], ({0, 1}, {0, 1})),
            ("a box over both words counts only for the run", [[[0, 0], [22, 0], [22, 10], [0, 10]]], [],
             ({0, 1}, {0})),
            ("two boxes on one word: one match", [square(0, 0, 10), square(0.5, 0, 10)], [(0, 0)], ({0}, {0, 1})),
            ("IoU exactly one half matches", [[[0, 0], [10, 0], [10, 5], [0, 5]]], [(0, 0)], ({0}, {0})),
            ("IoU just under one half does not", [[[0, 0], [10, 0], [10, 4.99], [0, 4.99]]], [], (set(), set())),
            ("a turned quadrangle of the word", [[[5, -2], [12, 5], [5, 12], [-2, 5]]], [(0, 0)], ({0}, {0})),
            ("nothing found", [], [], (set(), set())),
        ]
        for name, found, strict, runs in cases:
            with self.subTest(name):
                self.assertEqual(matching.strict_matches(self.WORDS, found), strict)
                self.assertEqual(matching.line_run_matches(self.WORDS, self.LINES, found), runs)

    def test_strict_pairs_go_by_falling_iou(self):
        # The second box fits word 1 better than the first does, though the first fits it too.
        found = [[[10, 0], [22, 0], [22, 10], [10, 10]], [[12, 0], [22, 0], [22, 10], [12, 10]]]
        self.assertEqual(matching.strict_matches(self.WORDS, found), [(1, 1)])

    def test_line_purity_completeness_and_exact_lines(self):
        words = [square(0, 0, 10), square(12, 0, 10), square(0, 20, 10), square(12, 20, 10)]
        truth = {"words": [{"quad": w} for w in words], "lines": [{"words": [0, 2]}, {"words": [2, 2]}]}
        cases = [("first line whole, second split", [[words[0], words[1]], [words[2]], [words[3]]], (3, 3.0, 2, 1.5, 1)),
                 ("both lines in one", [[words[0], words[1], words[2], words[3]]], (1, 0.5, 2, 2.0, 0)),
                 ("one box over a whole line", [[[[0, 0], [22, 0], [22, 10], [0, 10]]]], (1, 1.0, 2, 1.0, 1)),
                 ("nothing", [], (0, 0, 2, 0.0, 0))]
        for name, found, expected in cases:
            with self.subTest(name):
                self.assertEqual(evaluate.line_figures(truth, found), expected)

    def test_the_script_of_a_page(self):
        def words(**counts):
            return [{"script": script, "writing_type": boxes.writing_type(script)}
                    for script, count in counts.items() for _ in range(count)]

        cases = [(words(Latin=80, Kana=15, Han=5), "Kana", "ChinaJapanese"),
                 (words(Latin=95, Cyrillic=5), "Latin", "CyrillicGreekLatin"),
                 (words(Latin=60, Cyrillic=40), "Cyrillic", "CyrillicGreekLatin"),
                 (words(Latin=10, Devanagari=10, Digits=50), "Devanagari", "Unknown"),
                 (words(Digits=3, Latin=0), "Unknown", "Unknown")]
        for page, script, writing_type in cases:
            with self.subTest(script):
                self.assertEqual(evaluate.page_script(page), script)
                self.assertEqual(evaluate.page_script(page, "writing_type"), writing_type)

    def test_iou_against_a_brute_force_count(self):
        first, second = [[0, 0], [10, 0], [10, 10], [0, 10]], [[5, -3], [14, 4], [7, 13], [-2, 6]]

        def inside(polygon, x, y):
            return all((polygon[i][0] - polygon[i - 1][0]) * (y - polygon[i - 1][1])
                       - (polygon[i][1] - polygon[i - 1][1]) * (x - polygon[i - 1][0]) >= 0 for i in range(4))

        steps = 400
        points = [(-3 + 18 * (i + 0.5) / steps, -4 + 18 * (j + 0.5) / steps) for i in range(steps) for j in range(steps)]
        a = [p for p in points if inside(first, *p)]
        b = [p for p in points if inside(second, *p)]
        common = sum(1 for p in a if inside(second, *p))
        expected = common / (len(a) + len(b) - common)
        self.assertAlmostEqual(matching.iou(matching.Shape(first), matching.Shape(second)), expected, delta=0.005)


class ProgressLineTests(unittest.TestCase):
    """The progress line of scripts/evaluate and scripts/train: drawn in place on a terminal only."""

    class Stream(io.StringIO):
        def __init__(self, terminal):
            super().__init__()
            self.terminal = terminal

        def isatty(self):
            return self.terminal

    def test_a_terminal_gets_the_count_redrawn_and_a_pipe_nothing(self):
        for terminal in (True, False):
            stream = self.Stream(terminal)
            line = progress.ProgressLine("evaluate: fast", 3, stream)
            for done in range(4):
                line.done(done)
            line.clear()
            line.done(3)
            line.close()
            text = stream.getvalue()
            if not terminal:
                self.assertEqual(text, "")
                continue
            self.assertTrue(text.startswith("\revaluate: fast: 0 / 3\033[K"), text)
            # The last count always shows, and once more after the line was cleared.
            self.assertEqual(text.count("\revaluate: fast: 3 / 3, "), 2, text)
            self.assertIn("\r\033[K", text)
            self.assertTrue(text.endswith("\033[K\n"), text)

    def test_durations_read_as_a_person_would(self):
        for seconds, text in ((4.4, "4 s"), (59.6, "1 min 00 s"), (125, "2 min 05 s"), (3725, "1 h 02 min")):
            self.assertEqual(progress.duration(seconds), text)


if __name__ == "__main__":
    unittest.main()
