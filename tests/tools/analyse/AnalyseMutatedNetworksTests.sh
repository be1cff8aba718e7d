#!/usr/bin/env bash
# The host tool's verbs on the model package's networks mutated one at a time, each from a patterns
# folder searched first: a weight set to an extreme value (so that post-processing sees what a
# network with a bad weight answers) or a few bytes of the file changed. A verb succeeds or fails
# with a clear message: no internal error, no crash, no hang. Seeded: every run mutates alike.
# Usage: AnalyseMutatedNetworksTests.sh ANALYSE
set -uo pipefail
analyse=$1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$(dirname "$0")/../../Support/ShellChecks.sh"
page=$root/tests/data/duplicates/page-1.jpg
scene=$root/tests/data/duplicates/scene-1.jpg

python3 - "$analyse" "$root/models" "$work" "$page" "$scene" <<'PYTHON' || fail "a verb on a mutated network"
import os, random, shutil, struct, subprocess, sys
analyse, models, work, page, scene = sys.argv[1:]
# Each network with a verb that runs it.
uses = [
    ("CRAFTdistilated.cnnmodel", ["detect-text", "--detector", "craft", page]),
    ("Image.FASTTextDetector.cnnmodel", ["detect-text", "--detector", "fast", page]),
    ("Image.OrientationThumbnailClassifier.cnnmodel", ["orientation", page]),
    ("Image.TextFragmentOrientationClassifier.cnnmodel", ["orientation", page]),
    ("Image.WritingTypeClassifier.cnnmodel", ["writing-type", page]),
    ("Image.PassportCrop.6Points.cnnmodel", ["crop-passport", scene]),
    ("LanternIDSegmentation.cnnmodel", ["crop-cards", scene]),
    ("SegLinksFastMnv2.cnnmodel", ["detect-text", "--detector", "seglinks", "--net-type", "1", page]),
    ("SegLinksIDsMnv2.cnnmodel", ["detect-text", "--detector", "seglinks", "--net-type", "7", page]),
    ("ImageIDClassifier.cnnmodel", ["card-kinds", "--kind", page, "--", scene]),
]
extremes = [3.0e38, -3.0e38, 1.0e30, -1.0e6, 0.0, 1.0e-30]
rng = random.Random(161)
failures = 0
for name, arguments in uses:
    original = open(os.path.join(models, name), "rb").read()
    for round in range(6):
        data = bytearray(original)
        if round < 4:
            # A weight: the weights fill most of the file after its layer descriptions.
            at = rng.randrange(len(data) // 4, len(data) - 4)
            data[at:at + 4] = struct.pack("<f", rng.choice(extremes))
            what = "weight at %d" % at
        else:
            at = rng.randrange(len(data))
            data[at] ^= 1 << rng.randrange(8)
            what = "bit of byte %d" % at
        patterns = os.path.join(work, "patterns")
        shutil.rmtree(patterns, ignore_errors=True)
        os.makedirs(patterns)
        open(os.path.join(patterns, name), "wb").write(bytes(data))
        try:
            run = subprocess.run([analyse, "--patterns", patterns] + arguments, capture_output=True,
                                 text=True, errors="replace", timeout=240)
        except subprocess.TimeoutExpired:
            print("FAILED: %s, %s: %s hangs" % (name, what, arguments[0]), file=sys.stderr)
            failures += 1
            continue
        message = run.stderr.strip()
        if run.returncode not in (0, 1) or "internal error" in message or (run.returncode == 1 and not message):
            print("FAILED: %s, %s: %s exits with %d: %s" % (name, what, arguments[0], run.returncode,
                                                           message[-400:]), file=sys.stderr)
            failures += 1

# The identity-card network's features size, its last metaparameter (UTF-32 "864" at the file's end),
# no number or not positive: the network's error names the text (a weight sweep turned it into both).
original = open(os.path.join(models, "ImageIDClassifier.cnnmodel"), "rb").read()
assert original.endswith("864".encode("utf-32-le")), original[-12:]
for value in ["x64", "-64", "000"]:
    patterns = os.path.join(work, "patterns")
    shutil.rmtree(patterns, ignore_errors=True)
    os.makedirs(patterns)
    open(os.path.join(patterns, "ImageIDClassifier.cnnmodel"), "wb").write(original[:-12] + value.encode("utf-32-le"))
    run = subprocess.run([analyse, "--patterns", patterns, "card-kinds", "--kind", page, "--", scene],
                         capture_output=True, text=True, errors="replace", timeout=240)
    if run.returncode != 1 or "ERR_INVALID_STRING_VALUE(%s, " % value not in run.stderr:
        print("FAILED: the features size %s: card-kinds exits with %d: %s" % (value, run.returncode, run.stderr[-400:]),
              file=sys.stderr)
        failures += 1
sys.exit(failures > 0)
PYTHON

finish "mutated networks"
