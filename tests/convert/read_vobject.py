#!/usr/bin/env python3
"""Reads a vCard file with the vobject library and prints, for each card, its
names, telephones, e-mail addresses and note as JSON, one card a line."""
import json
import sys

import vobject


def values(card, name):
    return [item.value for item in card.contents.get(name, [])]


with open(sys.argv[1], encoding="utf-8", newline="") as f:
    text = f.read()
for card in vobject.readComponents(text, validate=True):
    n = card.n.value
    print(json.dumps({
        "family": n.family,
        "given": n.given,
        "additional": n.additional,
        "fn": card.fn.value,
        "tel": values(card, "tel"),
        "email": values(card, "email"),
        "note": values(card, "note"),
    }, ensure_ascii=False))
