#!/usr/bin/env python3
"""Fails when a source file includes a module above its own layer.

Usage: check_layers.py [ROOT]  (default: the tree this script lives in)

Every `#include "m/..."` in ROOT/src (and in ROOT/cloud/src, the cloud channel) must name the
file's own module or one the table below lets it use, directly or through the modules that one
may use. A module missing from the table is an error too, so a new folder gets its row first.
"""
import pathlib
import re
import sys

# Module: the modules it may include directly. Lower layers come first.
LAYERS = {
    "core": [],
    "os": ["core"],
    "crypto": ["os"],
    "proto": ["crypto"],
    "wire": ["proto"],  # cloud/src/wire: the cloud channel's framing and keys
    "settings": ["proto"],
    "sound": ["settings"],
    "clip": ["settings"],
    "apps": ["settings"],
    "d3d": ["settings"],
    "sim": ["settings"],  # the native build's stand-ins that both roles share
    "display": ["settings"],
    "vdd": ["display"],
    "web": ["crypto"],  # HTTP heads and WebSocket over the os streams
    "link": ["settings", "wire", "web"],
    "host": ["sound", "clip", "apps", "d3d", "sim", "vdd", "link"],
    "client": ["sound", "clip", "apps", "d3d", "sim", "link"],
    "tray": ["settings"],
    "cloud": ["settings", "wire"],
    "games": ["apps", "cloud"],
    "drivers": ["settings", "sound", "vdd"],
    "install": ["drivers"],
    "update": ["cloud", "install", "web"],
    "urlscheme": ["install"],
    "ui": ["client", "games", "update", "tray", "urlscheme", "link", "clip", "sound", "d3d", "vdd"],
    "app": ["ui", "host", "client"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')


def closure(module):
    seen, todo = set(), [module]
    while todo:
        for below in LAYERS[todo.pop()]:
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def module_of(root, path):
    rel = path.relative_to(root).parts
    if rel[:2] == ("cloud", "src"):
        return rel[2] if len(rel) > 3 else None
    if rel[0] != "src":
        return None
    return rel[1] if len(rel) > 2 else "app"  # src/main.cpp is the entry


def check(root):
    faults = []
    allowed = {m: closure(m) | {m} for m in LAYERS}
    files = [p for base in ("src", "cloud/src") for p in sorted((root / base).rglob("*"))
             if p.suffix in (".cpp", ".hpp")]
    for path in files:
        module = module_of(root, path)
        if module is None:
            continue
        if module not in LAYERS:
            faults.append(f"{path.relative_to(root)}: module '{module}' has no row in the layer table")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            used = match.group(1)
            if used in LAYERS and used not in allowed[module]:
                faults.append(f"{path.relative_to(root)}:{number}: {module} may not include {used}/")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    faults = check(root.resolve())
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
