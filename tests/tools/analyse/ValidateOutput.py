#!/usr/bin/env python3
"""Validates the host tool's output against docs/analyse-output.schema.json.

Usage: ValidateOutput.py SCHEMA VERB FILE
FILE holds one JSON document, or one a line (JSON Lines); each is checked against $defs/verb:VERB.
The schema keywords checked are those the schema uses: $ref, type, properties, required, items,
minItems, maxItems, enum, const, oneOf, minimum, maximum. Exits with 1 naming the first fault.
"""
import json
import sys

TYPES = {"object": dict, "array": list, "string": str, "boolean": bool, "null": type(None)}


def type_fits(value, name):
    if name == "integer":
        return isinstance(value, int) and not isinstance(value, bool)
    if name == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    return isinstance(value, TYPES[name])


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
        for key, inner in schema.get("properties", {}).items():
            if key in value:
                found += faults(value[key], inner, root, path + "." + key)
    if isinstance(value, list):
        if len(value) < schema.get("minItems", 0) or len(value) > schema.get("maxItems", len(value)):
            found.append("%s: %d items" % (path, len(value)))
        if "items" in schema:
            for i, item in enumerate(value):
                found += faults(item, schema["items"], root, "%s[%d]" % (path, i))
    if "oneOf" in schema:
        fitting = [option for option in schema["oneOf"] if not faults(value, option, root, path)]
        if len(fitting) != 1:
            found.append("%s: fits %d of the %d forms" % (path, len(fitting), len(schema["oneOf"])))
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
