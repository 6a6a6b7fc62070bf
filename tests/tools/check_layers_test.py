#!/usr/bin/env python3
"""The layer check passes a tree that follows the table and fails each kind of wrong include."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

GOOD = {
    "src/core/text.hpp": "#pragma once\n",
    "src/proto/link.cpp": '#include "proto/link.hpp"\n#include "os/socket.hpp"\n#include "core/text.hpp"\n',
    "src/host/session/session.cpp": '#include "host/session/session.hpp"\n#include "clip/clip.hpp"\n',
    "src/client/run.cpp": '#include "sim/sim_unit.hpp"\n#include <vector>\n',
    "src/main.cpp": '#include "app/dispatch.hpp"\n#include "host/mod.hpp"\n',
    "cloud/src/wire/channel.cpp": '#include "wire/channel.hpp"\n#include "crypto/crypto.hpp"\n',
}

# Each case adds one file to the good tree; the check must name it.
BAD = [
    ("a role includes the other role", "src/host/session/admission.cpp", '#include "client/token.hpp"\n'),
    ("a lower layer includes a higher one", "src/proto/util.cpp", '  #  include "settings/settings.hpp"\n'),
    ("a side module includes a role", "src/clip/clip.cpp", '#include "host/lines.hpp"\n'),
    ("the cloud channel includes the cloud client", "cloud/src/wire/key.cpp", '#include "cloud/cloud.hpp"\n'),
    ("a folder with no row", "src/newthing/a.cpp", '#include "core/text.hpp"\n'),
]


def run(tree):
    return subprocess.run([sys.executable, str(CHECK), str(tree)], capture_output=True, text=True)


def make(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def main():
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        root = pathlib.Path(temp) / "good"
        make(root, GOOD)
        result = run(root)
        if result.returncode != 0:
            failures.append(f"good tree refused: {result.stdout}")
        for index, (what, name, text) in enumerate(BAD):
            root = pathlib.Path(temp) / f"bad{index}"
            make(root, {**GOOD, name: text})
            result = run(root)
            if result.returncode == 0 or name not in result.stdout:
                failures.append(f"{what}: not caught (exit {result.returncode}): {result.stdout}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
