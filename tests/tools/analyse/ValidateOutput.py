#!/usr/bin/env python3
"""Validates the host tool's output against docs/analyse-output.schema.json.

Usage: ValidateOutput.py SCHEMA VERB FILE
FILE holds one JSON document, or one a line (JSON Lines); each is checked against $defs/verb:VERB.
The schema keywords checked are those the schema uses: $ref, type, properties, required,
additionalProperties, items, minItems, maxItems, enum, const, oneOf, minimum, maximum, and the
format "clockwise-from-top-left" of quadrangles. Beside the schema, every key of an object whose
keys are fields (no additionalProperties: not a map keyed by data such as EXIF tag names) is
snake_case. Exits with 1 naming the first fault.
"""
import json
import re
import sys

TYPES = {"object": dict, "array": list, "string": str, "boolean": bool, "null": type(None)}


def type_fits(value, name):
    if name == "integer":
        return isinstance(value, int) and not isinstance(value, bool)
    if name == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    return isinstance(value, TYPES[name])


SNAKE_CASE = re.compile(r"[a-z][a-z0-9]*(_[a-z0-9]+)*")


def clockwise_from_top_left(corners):
    """Whether the corners run clockwise as seen on the image (y down, or have no area) and start at
    the corner of the least x + y, the upper one of a tie."""
    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(corners, corners[1:] + corners[:1]))
    start = min(range(len(corners)), key=lambda i: (corners[i][0] + corners[i][1], corners[i][1]))
    return area >= 0 and start == 0


def faults(value, schema, root, path):
    """The faults of value against schema, as texts naming where they are."""
    if "$ref" in schema:
        target = root
        for part in schema["$ref"].lstrip("#/").split("/"):
            target = target[part]
        return faults(value, target, root, path)
    found = []
    if "type" in schema:
        names = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        if not any(type_fits(value, name) for name in names):
            return ["%s: %r is not of type %s" % (path, value, schema["type"])]
    if "const" in schema and value != schema["const"]:
        found.append("%s: %r is not %r" % (path, value, schema["const"]))
    if "enum" in schema and value not in schema["enum"]:
        found.append("%s: %r is none of %r" % (path, value, schema["enum"]))
    if "minimum" in schema and value < schema["minimum"]:
        found.append("%s: %r is below %r" % (path, value, schema["minimum"]))
    if "maximum" in schema and value > schema["maximum"]:
        found.append("%s: %r is above %r" % (path, value, schema["maximum"]))
    if isinstance(value, dict):
        for key in schema.get("required", []):
            if key not in value:
                found.append("%s: no %r" % (path, key))
        properties = schema.get("properties", {})
        for key, inner in properties.items():
            if key in value:
                found += faults(value[key], inner, root, path + "." + key)
        for key in value:
            if key in properties:
                continue
            if "additionalProperties" in schema:
                found += faults(value[key], schema["additionalProperties"], root, path + "." + key)
            elif SNAKE_CASE.fullmatch(key):
                found += faults(value[key], {}, root, path + "." + key)
        if "additionalProperties" not in schema:
            found += ["%s: the key %r is not snake_case" % (path, key) for key in value if not SNAKE_CASE.fullmatch(key)]
    if isinstance(value, list):
        if len(value) < schema.get("minItems", 0) or len(value) > schema.get("maxItems", len(value)):
            found.append("%s: %d items" % (path, len(value)))
        if "items" in schema:
            for i, item in enumerate(value):
                found += faults(item, schema["items"], root, "%s[%d]" % (path, i))
        else:
            for i, item in enumerate(value):
                found += faults(item, {}, root, "%s[%d]" % (path, i))
        if schema.get("format") == "clockwise-from-top-left" and not found and not clockwise_from_top_left(value):
            found.append("%s: %r is not clockwise from the top-left corner" % (path, value))
    if "oneOf" in schema:
        each = [faults(value, option, root, path) for option in schema["oneOf"]]
        fitting = sum(not option_faults for option_faults in each)
        if fitting != 1:
            found.append("%s: fits %d of the %d forms" % (path, fitting, len(schema["oneOf"])))
        if fitting == 0:
            found += min(each, key=len)
    return found


def documents(text):
    try:
        return [json.loads(text)]
    except json.JSONDecodeError:
        return [json.loads(line) for line in text.splitlines() if line.strip()]


def main():
    schema_file, verb, output_file = sys.argv[1:4]
    root = json.load(open(schema_file))
    schema = root["$defs"]["verb:" + verb]
    texts = documents(open(output_file).read())
    if not texts:
        sys.exit("%s: no output" % verb)
    for n, document in enumerate(texts):
        found = faults(document, schema, root, "%s[%d]" % (verb, n))
        if found:
            sys.exit("\n".join(found[:5]))


if __name__ == "__main__":
    main()
