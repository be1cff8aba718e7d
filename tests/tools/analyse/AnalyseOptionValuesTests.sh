#!/usr/bin/env bash
# The host tool's verbs with edge values in each option that takes a value (numbers beyond an int,
# no number, lists of the wrong length or far outside the image) and with a damaged settings file:
# each run succeeds, or fails as a usage error or with a clear message; never an internal error, a
# crash or a hang.
# Usage: AnalyseOptionValuesTests.sh ANALYSE
set -uo pipefail
analyse=$1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$(dirname "$0")/../../Support/ShellChecks.sh"

python3 - "$analyse" "$root/tests/data/duplicates" "$work" <<'PYTHON' || fail "an option value"
import os, random, re, struct, subprocess, sys, zlib
analyse, data, work = sys.argv[1:]

# A small page: dark bars of text on white, 240 x 160.
def png(path, width, height, pixel):
    rows = b"".join(b"\0" + bytes(pixel(x, y) for x in range(width)) for y in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
page = os.path.join(work, "page.png")
png(page, 240, 160, lambda x, y: 30 if (y // 6) % 3 == 0 and 20 <= x < 220 and 20 <= y < 140 else 235)
scene = os.path.join(data, "scene-2.jpg")
out = os.path.join(work, "out.png")

numbers = ["-1", "0", "2147483647", "2147483648", "-2147483649", "nan", "inf", "1e309", "", "x", "1.5"]
rectangles = ["0,0,0,0", "-5,-5,10,10", "1,1,2147483647,2147483647", "3,4", "10,10,5,5", "a,b,c,d", ""]
# Each verb and option: the command with VALUE standing for the option's value, and the values.
cases = [
    (["card-kinds", "--kind", page, "--threshold", "VALUE", "--", scene], numbers),
    (["classify-thumbnail", page, "--align", "VALUE"], numbers),
    (["clean-stamps", scene, out, "--region", "VALUE"], rectangles),
    (["crop-passport", scene, "--mode", "VALUE"], numbers),
    (["detect-text", "--source", "VALUE", page], numbers),
    (["detect-text", "--content", "VALUE", page], numbers),
    (["detect-text", "--text-size", "VALUE", page], numbers),
    (["detect-text", "--detector", "seglinks", "--net-type", "VALUE", page], numbers),
    (["detect-text", "--detector", "seglinks", "--options", "VALUE", page], numbers),
    (["detect-text", "--detector", "seglinks", "--search-mode", "VALUE", page], numbers),
    (["features", "--kind", "orb", "--count", "VALUE", page], numbers),
    (["language-group", "--permitted", "VALUE", page], ["", ",", "Latin,,Latin", "x", "Latin;Cyrillic"]),
    (["orientation", "--block", "VALUE", page], rectangles + ["1,1,5,5;", ";;"]),
    (["quality", "--area", "VALUE", page], rectangles),
    (["similarity", "--max-different", "VALUE", page, page], numbers),
    (["train-thumbnails", "--class", "1", page, "--max", "VALUE", "--out", os.path.join(work, "t.pat")], numbers),
    (["train-thumbnails", "--class", "VALUE", page, "--out", os.path.join(work, "t.pat")], numbers),
    (["train-thumbnails", "--class", "1", page, "--mode", "VALUE", "--out", os.path.join(work, "t.pat")], numbers),
    (["writing-type", "--allowed", "VALUE", page], ["", ",", "Arabic,,x", "Nothing"]),
    (["writing-type", "--option", "VALUE", page], ["", "=", "Name", "=1", "MaxImageSide=-1", "MaxImageSide=2147483648"]),
]
failures = 0
def check(arguments):
    global failures
    try:
        run = subprocess.run([analyse] + arguments, capture_output=True, text=True, errors="replace", timeout=300)
    except subprocess.TimeoutExpired:
        print("FAILED: %s hangs" % arguments, file=sys.stderr)
        failures += 1
        return
    message = run.stderr.strip()
    if run.returncode not in (0, 1, 2) or "internal error" in message or (run.returncode != 0 and not message):
        print("FAILED: %s exits with %d: %s" % (arguments, run.returncode, message[-400:]), file=sys.stderr)
        failures += 1

for command, values in cases:
    for value in values:
        check([value if part == "VALUE" else part for part in command])

# Settings files cut, with bytes changed, or with values of the wrong kind or range.
good = ("[KelpML]\nDnn.MaxLayerMultiplyAdds=100000000000\nDnn.MaxLayerOutputElements=100000000\n"
        "[Image\\ImageServices]\nMaxImagePixels=100000000\n")
rng = random.Random(161)
settings = os.path.join(work, "settings.ini")
texts = [good, good[:30], "[KelpML\nDnn.MaxLayerMultiplyAdds=1\n", "\0\xff[", "=\n[]\n"]
for name in ["Dnn.MaxLayerMultiplyAdds", "Dnn.MaxLayerOutputElements", "MaxImagePixels"]:
    for value in ["0", "-1", "1", "x", "", "9223372036854775808", "1e400"]:
        texts.append(re.sub(re.escape(name) + "=[0-9]*", name + "=" + value, good))
texts += ["".join(chr(rng.randrange(32, 127)) if rng.random() < 0.1 else c for c in good) for _ in range(6)]
for text in texts:
    open(settings, "w", errors="replace").write(text)
    check(["--settings", settings, "orientation", page])
sys.exit(failures > 0)
PYTHON

finish "option values"
