"""Word, line and block boxes of PDF pages as pdftotext -bbox-layout gives them, and the script of
each word from its characters."""

import re
import unicodedata
import xml.etree.ElementTree as ElementTree

NAMESPACE = "{http://www.w3.org/1999/xhtml}"

# Unicode name prefixes of the scripts the corpus tells apart, each with its writing type (the
# writing-type classifier's names; scripts it has no type for are "Unknown").
SCRIPTS = [
    ("LATIN", "Latin", "CyrillicGreekLatin"),
    ("CYRILLIC", "Cyrillic", "CyrillicGreekLatin"),
    ("GREEK", "Greek", "CyrillicGreekLatin"),
    ("ARABIC", "Arabic", "Arabic"),
    ("ARMENIAN", "Armenian", "Armenian"),
    ("BENGALI", "Bangla", "Bangla"),
    ("MYANMAR", "Burmese", "Burmese"),
    ("CJK", "Han", "ChinaJapanese"),
    ("HIRAGANA", "Kana", "ChinaJapanese"),
    ("KATAKANA", "Kana", "ChinaJapanese"),
    ("GEORGIAN", "Georgian", "Georgian"),
    ("HEBREW", "Hebrew", "Hebrew"),
    ("HANGUL", "Hangul", "Korean"),
    ("THAI", "Thai", "Thai"),
    ("DEVANAGARI", "Devanagari", "Unknown"),
]
WRITING_TYPES = {script: writing_type for _, script, writing_type in SCRIPTS}

# Language codes a file name may carry ("refcard-ru-a4.pdf", "manual-fr.pdf").
LANGUAGE_IN_NAME = re.compile(r"(?:^refcard-|[-_])([a-z]{2}(?:_[A-Z]{2})?)(?=[-_.])")
LANGUAGES = set("bg ca cs da de el en es eu fi fr gl hi hu id it ja ko lt ms nb nl pl pt ro ru sk sr sv "
                "tr uk vi zh".split())


class MalformedBoxes(Exception):
    """pdftotext's output is not the page list it should be."""


def character_script(character):
    """The script of one letter, or None for digits, punctuation and symbols."""
    if not unicodedata.category(character).startswith("L"):
        return None
    name = unicodedata.name(character, "")
    for prefix, script, _ in SCRIPTS:
        if name.startswith(prefix):
            return script
    return "Other"


def word_script(text):
    """The script most of a word's letters belong to (the first of a tie in the table's order);
    "Digits" for a word of digits and signs only, "None" for a word without either."""
    counts = {}
    for character in text:
        script = character_script(character)
        if script:
            counts[script] = counts.get(script, 0) + 1
    if counts:
        order = [script for _, script, _ in SCRIPTS] + ["Other"]
        return max(counts, key=lambda script: (counts[script], -order.index(script)))
    return "Digits" if any(unicodedata.category(c) == "Nd" for c in text) else "None"


def writing_type(script):
    return WRITING_TYPES.get(script, "Unknown")


def language_of(file_name):
    """The language a file name carries, or None."""
    for match in LANGUAGE_IN_NAME.finditer(file_name):
        code = match.group(1)
        if code.split("_")[0] in LANGUAGES:
            return code
    return None


def _box(element):
    try:
        box = [float(element.get(key)) for key in ("xMin", "yMin", "xMax", "yMax")]
    except (TypeError, ValueError):
        raise MalformedBoxes(f"a {element.tag[len(NAMESPACE):]} without its box")
    if not box[0] <= box[2] or not box[1] <= box[3]:
        raise MalformedBoxes(f"an inverted box {box}")
    return box


def parse_pages(xhtml):
    """The pages of pdftotext -bbox-layout's output: each a dict of its size in points and its
    blocks, each block a list of lines, each line a list of (text, box) words, boxes in points."""
    try:
        root = ElementTree.fromstring(xhtml)
    except ElementTree.ParseError as error:
        raise MalformedBoxes(f"unreadable box layout: {error}")
    pages = []
    for page in root.iter(NAMESPACE + "page"):
        try:
            size = float(page.get("width")), float(page.get("height"))
        except (TypeError, ValueError):
            raise MalformedBoxes("a page without its size")
        blocks = []
        for block in page.iter(NAMESPACE + "block"):
            lines = []
            for line in block.iter(NAMESPACE + "line"):
                words = [((word.text or "").strip(), _box(word)) for word in line.iter(NAMESPACE + "word")]
                words = [word for word in words if word[0]]
                if words:
                    lines.append(words)
            if lines:
                blocks.append(lines)
        pages.append({"size": size, "blocks": blocks})
    return pages


def quad(box, scale_x, scale_y):
    """The corners of a box in points, clockwise from the top left, in raster pixels."""
    left, top, right, bottom = box[0] * scale_x, box[1] * scale_y, box[2] * scale_x, box[3] * scale_y
    return [[round(left, 2), round(top, 2)], [round(right, 2), round(top, 2)], [round(right, 2), round(bottom, 2)],
            [round(left, 2), round(bottom, 2)]]


def ground_truth(page, scale_x, scale_y):
    """The renderer's ground-truth form of a page's words, lines and blocks at a raster scale: words
    carry their text, quadrangle, script and writing type; lines and blocks their quadrangle and
    their run of words (first, count) or of lines."""
    words, lines, blocks = [], [], []
    for block in page["blocks"]:
        first_line = len(lines)
        for line in block:
            first_word = len(words)
            for text, box in line:
                script = word_script(text)
                words.append({"text": text, "quad": quad(box, scale_x, scale_y), "glyphs": [0, 0], "script": script,
                              "writing_type": writing_type(script)})
            line_box = [min(b[0] for _, b in line), min(b[1] for _, b in line), max(b[2] for _, b in line),
                        max(b[3] for _, b in line)]
            lines.append({"quad": quad(line_box, scale_x, scale_y), "words": [first_word, len(line)]})
        block_box = [min(w[1][0] for l in block for w in l), min(w[1][1] for l in block for w in l),
                     max(w[1][2] for l in block for w in l), max(w[1][3] for l in block for w in l)]
        blocks.append({"quad": quad(block_box, scale_x, scale_y), "lines": [first_line, len(block)]})
    return {"glyphs": [], "words": words, "lines": lines, "blocks": blocks}
