#!/usr/bin/env python3
"""Pads index.html with a trailing comment to the size the page is served at, after an edit:
the page is written first, the comment only fills what is left."""
import pathlib
import re
import sys

SIZE = 119_529
page = pathlib.Path(__file__).with_name("index.html")
text = re.sub(r"<!-- padding *-->\n$", "", page.read_text(encoding="utf-8"))
room = SIZE - len(text.encode("utf-8")) - len("<!-- padding -->\n")
if room < 0:
    sys.exit(f"pad_page.py: the page is {SIZE - room} bytes, over {SIZE}")
page.write_text(text + "<!-- padding " + " " * room + "-->\n", encoding="utf-8")
