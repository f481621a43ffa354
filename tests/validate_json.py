#!/usr/bin/env python3
"""Validates KORVAL JSON documents against the schema: validate_json.py SCHEMA DOC..."""
import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = 0
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
            print(f"{path}: {'/'.join(map(str, error.path))}: {error.message[:300]}")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
