"""The stamp cleaner's figures on folders of stamped pages (`quality degrade --stamps`): every page
cleaned by the host tool (`analyse clean-stamps`, the shipped network) and, in the same run, by a
colour threshold (HSV through cv2.cvtColor, cv2.inRange on the stamp hues, those pixels set to white).

    /usr/bin/python3 tools/train/stamp_figures.py --analyse build/default/bin/analyse FOLDER...

Pixels are judged against the clean page C, the cleaned page G (gray) and the stamps' coverage A:
- stamp pixels: A >= 64 (a quarter of opaque ink or more) where the clean page is paper (C >= 200);
  removed when G is within 30 gray levels of C (strict), within 60 (lenient);
- text pixels: C <= 100; kept when G <= C + 30 (strict), G < 128, still ink at a middle threshold
  (lenient); text under a stamp: the text pixels with A >= 64.
Prints a Markdown table; --picture PAGE OUT draws the part of that page around its stamps, stamped
beside cleaned.
"""

import argparse
import json
import os
import subprocess
import tempfile

import cv2
import numpy as np

# OpenCV's hues run 0 ... 180: blue and violet inks lie about 105 ... 160, red ones below 12 or above 165.
HUE_RANGES = [((100, 50, 40), (160, 255, 255)), ((0, 50, 40), (12, 255, 255)), ((165, 50, 40), (180, 255, 255))]


def colour_threshold(bgr):
    """The baseline: stamp-coloured pixels set to white, the page in gray."""
    hsv = cv2.cvtColor(bgr, cv2.COLOR_BGR2HSV)
    stamp = np.zeros(bgr.shape[:2], np.uint8)
    for low, high in HUE_RANGES:
        stamp |= cv2.inRange(hsv, low, high)
    cleaned = bgr.copy()
    cleaned[stamp > 0] = 255
    return cv2.cvtColor(cleaned, cv2.COLOR_BGR2GRAY)


def counts(clean, cleaned, coverage):
    c = clean.astype(np.int32)
    g = cleaned.astype(np.int32)
    stamp = (coverage >= 64) & (c >= 200)
    text = c <= 100
    under = text & (coverage >= 64)
    return {
        "stamp": int(stamp.sum()),
        "removed": int((stamp & (np.abs(g - c) <= 30)).sum()),
        "removed_lenient": int((stamp & (np.abs(g - c) <= 60)).sum()),
        "text": int(text.sum()),
        "kept": int((text & (g <= c + 30)).sum()),
        "kept_lenient": int((text & (g < 128)).sum()),
        "under": int(under.sum()),
        "under_kept": int((under & (g <= c + 30)).sum()),
        "under_kept_lenient": int((under & (g < 128)).sum()),
    }


def shares(total):
    def share(part, whole):
        return total[part] / max(total[whole], 1)
    return [share("removed", "stamp"), share("removed_lenient", "stamp"), share("kept", "text"),
            share("kept_lenient", "text"), share("under_kept", "under"), share("under_kept_lenient", "under")]


def clean_with_tool(analyse, patterns, image, out):
    command = [analyse] + (["--patterns", patterns] if patterns else []) + ["clean-stamps", image, out]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return cv2.imread(out, cv2.IMREAD_GRAYSCALE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--analyse", required=True)
    parser.add_argument("--patterns", help="searched for the network before models/")
    parser.add_argument("--picture", nargs=2, metavar=("PAGE", "OUT"),
                        help="the stamped page named PAGE (as in stamps.json) beside its cleaning, into OUT")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    print("| Pages | Cleaner | Stamp pixels removed (strict / lenient) | Text pixels kept | Text under a stamp kept |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        for folder in args.folders:
            with open(os.path.join(folder, "stamps.json")) as manifest:
                entries = json.load(manifest)["pages"]
            totals = {"network": {}, "colour threshold": {}}
            for entry in entries:
                stamped_file = os.path.join(folder, entry["stamped"])
                stamped = cv2.imread(stamped_file, cv2.IMREAD_COLOR)
                clean = cv2.imread(os.path.join(folder, entry["clean"]), cv2.IMREAD_GRAYSCALE)
                coverage = cv2.imread(os.path.join(folder, entry["coverage"]), cv2.IMREAD_GRAYSCALE)
                out = os.path.join(scratch, "cleaned.png")
                cleaned = clean_with_tool(args.analyse, args.patterns, stamped_file, out)
                if args.picture and entry["stamped"] == args.picture[0]:
                    draw_picture(stamped, cleaned, coverage, args.picture[1])
                for name, result in (("network", cleaned), ("colour threshold", colour_threshold(stamped))):
                    for key, value in counts(clean, result, coverage).items():
                        totals[name][key] = totals[name].get(key, 0) + value
            for name, total in totals.items():
                s = shares(total)
                print(f"| {os.path.basename(os.path.normpath(folder))} ({len(entries)}) | {name} | "
                      f"{s[0]:.3f} / {s[1]:.3f} | {s[2]:.3f} / {s[3]:.3f} | {s[4]:.3f} / {s[5]:.3f} |", flush=True)


def draw_picture(stamped, cleaned, coverage, out_file):
    """The part of the page around its stamps, stamped beside cleaned, at most 1100 pixels wide (a
    JPEG file is written at quality 85)."""
    ys, xs = np.nonzero(coverage >= 64)
    top, bottom = max(int(ys.min()) - 40, 0), min(int(ys.max()) + 40, stamped.shape[0])
    left, right = max(int(xs.min()) - 40, 0), min(int(xs.max()) + 40, stamped.shape[1])
    both = np.hstack([stamped[top:bottom, left:right], cv2.cvtColor(cleaned[top:bottom, left:right], cv2.COLOR_GRAY2BGR)])
    scale = min(1.0, 1100 / both.shape[1])
    cv2.imwrite(out_file, cv2.resize(both, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA),
                [cv2.IMWRITE_JPEG_QUALITY, 85])


if __name__ == "__main__":
    main()
