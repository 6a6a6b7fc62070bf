#!/usr/bin/env python3
"""`zepa games` over a fixture library (Steam, Epic, GOG, custom list) that this test builds,
against the listing an oracle computes from the same fixture by the library's rules.

Usage: games_test.py PROGRAM [EMULATOR...] [--marker MARKER.EXE]
Natively the registry is the stand-in's file and starts are read from the stand-ins' log. With
an emulator (Wine) the trees go into a private copy of the Wine prefix, the registry values are
written there with `reg add`, and everything runs in one `cmd` script, so Wine starts once.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_prefix import make_prefix  # noqa: E402

ARGS = sys.argv[1:]
MARKER = None
if "--marker" in ARGS:
    MARKER = ARGS[ARGS.index("--marker") + 1]
    del ARGS[ARGS.index("--marker"):ARGS.index("--marker") + 2]
PROGRAM, EMULATOR = os.path.abspath(ARGS[0]), ARGS[1:]
WINE = bool(EMULATOR)
UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt"
DEPTH = 100000


def simple_lower_table():
    table = {}
    with open(UNICODE_DATA, encoding="ascii") as data:
        for line in data:
            fields = line.split(";")
            if fields[13]:
                table[int(fields[0], 16)] = int(fields[13], 16)
    return table


LOWER = simple_lower_table()


def lower(text):
    """Unicode lower-casing by the simple mappings only (Python's str.lower uses the full ones)."""
    return "".join(chr(LOWER.get(ord(c), ord(c))) for c in text)


def join(folder, name):
    if not folder:
        return name
    if folder[-1] in "/\\":
        return folder + name
    return folder + ("\\" if "\\" in folder and "/" not in folder else "/") + name


def parent(path):
    path = path.rstrip("/\\")
    cut = max(path.rfind("/"), path.rfind("\\"))
    if cut < 0:
        return ""
    folder = path[:cut + 1]
    while len(folder) > 1 and folder[-1] in "/\\" and folder[-2] != ":":
        folder = folder[:-1]
    return folder


def u32(text):
    return int(text) if re.fullmatch(r"\+?[0-9]+", text) and int(text) < 2 ** 32 else None


TOOL_IDS = {228980, 250820, 323910, 961940, 1054830, 1070560, 1113280, 1245040, 1391110, 1420170, 1493710, 1580130,
            1628350, 1887720, 2180100, 2348590}


def vdf_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# The fixture. Paths are relative to the fixture root, "/"-separated.
# (library, file, appid, name, installdir, stateflags)
MANIFESTS = [
    ("steam", "appmanifest_10.acf", "10", "Zeta Quest", "Zeta", "6"),
    ("steam", "appmanifest_11.acf", "11", "Two Flags", "Two", "2"),
    ("steam", "appmanifest_12.acf", "12", "Empty Flags", "Empty", ""),
    ("steam", "appmanifest_440.acf", "+440", "Team Fortress", "Team Fortress", "4"),
    ("steam", "appmanifest_big.acf", "4294967296", "Too Big", "big", "4"),
    ("steam", "appmanifest_1.acf", "1", "ProTon Experimental", "proton", "4"),
    ("steam", "appmanifest_2.acf", "2", "Steamworks Common Redistributables", "works", "4"),
    ("steam", "appmanifest_228980.acf", "228980", "Some Runtime", "runtime", "4"),
    ("steam", "appmanifest_50.acf.bak", "50", "Backup", "backup", "4"),
    ("steam", "Appmanifest_51.acf", "51", "Capital File", "capital", "4"),
    ("lib2", "appmanifest_20.acf", "20", "alpha", "alpha", "4"),
    ("lib2", "appmanifest_21.acf", "21", "\u00c9b\u00e8ne", "", "4"),
]
EPIC = [  # (file, manifest or raw text, listed)
    ("a.item", {"AppName": "Fn", "DisplayName": "Fort Night", "CatalogNamespace": "ns", "CatalogItemId": "it",
                "InstallLocation": "D:\\Epic\\Fort"}, True),
    ("b.item", {"AppName": "Tool", "DisplayName": "A Tool", "AppCategories": ["applications"]}, False),
    ("c.item", {"AppName": "Half", "DisplayName": "Half", "AppCategories": ["games"], "bIsIncompleteInstall": True},
     False),
    ("d.item", {"DisplayName": "No App Name"}, False),
    ("e.item", '{"AppName": "Broken", ', False),
    ("f.item", {"AppName": "Al", "DisplayName": "Alpha", "AppCategories": ["public", "games"]}, True),
    ("deep.item", "[" * DEPTH + "]" * DEPTH, False),
    ("g.itemx", {"AppName": "Ext", "DisplayName": "Wrong Extension"}, False),
    (".item", {"AppName": "Dot", "DisplayName": "Only A Dot"}, False),
]
GOG = [  # (subkey, gameName, exe, path, exe exists)
    ("1207658924", "Witcher", "gog/witcher/bin/witcher.exe", "gog/witcher", True),
    ("1400", "Gone Game", "gog/gone/gone.exe", None, False),
    ("1500", "beta gog", "gog/beta/bin/beta.exe", None, True),
    ("1600", None, "gog/nameless/x.exe", None, True),
]
CUSTOM_FILES = ["custom/My Games/Game One.exe", "custom/My.exe", "custom/Twin.exe", "custom/\u00c9CLAIR.exe",
                "custom/\u0130ZM\u0130R.exe", "custom/prefix.exe"]
CUSTOM_FOLDERS = ["custom/folder.exe"]
CUSTOM_LINES = [  # (name part, path, text after the path)
    ("  Game One  ", "custom/My Games/Game One.exe", "  "),
    (None, "custom/Twin.exe", ""),  # no bar
    ("Folder", "custom/folder.exe", ""),
    ("Missing", "custom/missing.exe", ""),
    ("Twin", "custom/Twin.exe", ""),
    ("twin", "custom/TWIN.EXE", ""),  # the same program where letter case does not matter
    ("\u00c9clair", "custom/\u00c9CLAIR.exe", ""),
    ("\u0130zmir", "custom/\u0130ZM\u0130R.exe", ""),
    ("Alpha Centauri", "custom/prefix.exe", ""),
    ("   ", "custom/prefix.exe", ""),  # no name
]


class Tree:
    """The fixture under `root` on disk; `path` gives a relative path as the program sees it."""

    def __init__(self, root, windows_root=None):
        self.root, self.windows_root = root, windows_root

    def path(self, relative):
        if self.windows_root:
            return self.windows_root + "\\" + relative.replace("/", "\\")
        return os.path.join(self.root, relative)

    def disk(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        path = self.disk(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))

    def exists(self, relative, kind):
        """Whether the path names a file (or folder), case-insensitively where Windows looks."""
        here = self.root
        for part in relative.split("/"):
            names = os.listdir(here) if os.path.isdir(here) else []
            match = [n for n in names if (n.lower() == part.lower() if self.windows_root else n == part)]
            if not match:
                return False
            here = os.path.join(here, match[0])
        return os.path.isfile(here) if kind == "file" else True


def steam_folder(tree):
    # The registry holds it with forward slashes; Windows turns them into backslashes.
    return tree.path("steam")


def build(tree, program_data):
    """Writes the trees; returns the registry values as (root, key, name, type, data)."""
    steam = tree.path("steam")
    other_case = steam[:-5] + "STEAM" if not tree.windows_root else steam.upper()
    folders = ('"LibraryFolders"\n{\n'
               f'\t"0" {{ "path" {vdf_string(other_case)} "label" "" }}\n'
               f'\t"1"\n\t{{\n\t\t"path"\t\t{vdf_string(tree.path("lib2"))} // the second library\n\t}}\n'
               '\t"contentstatsid" "123"\n}\n')
    tree.write("steam/steamapps/libraryfolders.vdf", folders)
    for library, file, appid, name, installdir, flags in MANIFESTS:
        text = (f'"AppState"\n{{\n\t"appid"\t\t"{appid}"\n\t"Universe"\t\t"1"\n\t"name"\t\t{vdf_string(name)}\n'
                f'\t"StateFlags"\t\t"{flags}"\n\t"installdir"\t\t{vdf_string(installdir)}\n}}\n')
        tree.write(f"{library}/steamapps/{file}", text)
    tree.write("steam/steamapps/appmanifest_77.acf", '"AppState" ' + '{ "k" ' * DEPTH + "}" * DEPTH)
    manifests = os.path.join(program_data, "Epic", "EpicGamesLauncher", "Data", "Manifests")
    os.makedirs(manifests, exist_ok=True)
    for file, manifest, _ in EPIC:
        with open(os.path.join(manifests, file), "w", encoding="utf-8") as f:
            f.write(manifest if isinstance(manifest, str) else json.dumps(manifest))
    registry = [("HKCU", "Software\\Valve\\Steam", "SteamPath", "REG_SZ",
                 steam.replace("\\", "/"))]
    gog = "SOFTWARE\\WOW6432Node\\GOG.com\\Games"
    for subkey, name, exe, folder, exists in GOG:
        if exists:
            tree.write(exe, b"MZ")
        if name is not None:
            registry.append(("HKLM", gog + "\\" + subkey, "gameName", "REG_SZ", name))
        # An expandable string must be read like a plain one.
        registry.append(("HKLM", gog + "\\" + subkey, "exe", "REG_EXPAND_SZ", tree.path(exe)))
        if folder:
            registry.append(("HKLM", gog + "\\" + subkey, "path", "REG_SZ", tree.path(folder)))
    for relative in CUSTOM_FILES:
        tree.write(relative, b"MZ")
    for relative in CUSTOM_FOLDERS:
        os.makedirs(tree.disk(relative), exist_ok=True)
    lines = []
    for name, relative, after in CUSTOM_LINES:
        lines.append((tree.path(relative) if name is None else name + "|  " + tree.path(relative)) + after)
    tree.write("home/custom_games.txt", "\r\n".join(lines) + "\n")
    tree.write("home/settings.txt", "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\n")
    return registry


def custom_id(path):
    return "exe:" + hashlib.sha256(lower(path.strip()).encode("utf-8")).hexdigest()[:12]


def expected_games(tree):
    """(id, src, name, dir) in list order, by the library's rules."""
    games = []
    steam = steam_folder(tree)
    libraries = [steam]
    for path in (steam.upper() if tree.windows_root else steam[:-5] + "STEAM", tree.path("lib2")):
        if all(known.lower() != path.lower() for known in libraries):
            libraries.append(path)
    names = {"steam": steam, "lib2": tree.path("lib2")}
    for library in libraries:
        for row in sorted((m for m in MANIFESTS if names[m[0]] == library), key=lambda m: m[1].encode()):
            _, file, appid, name, installdir, flags = row
            if not (file.startswith("appmanifest_") and file.endswith(".acf")):
                continue
            number, state = u32(appid), u32(flags)
            tool = any(t in lower(name) for t in ("proton", "steam linux runtime", "redistributable",
                                                   "dedicated server", " sdk", "steamvr", "steamworks"))
            if number is None or state is None or not state & 4 or number in TOOL_IDS or tool:
                continue
            folder = join(join(join(library, "steamapps"), "common"), installdir)
            games.append((f"steam:{number}", "steam", name, folder))
    for file, manifest, listed in sorted(EPIC, key=lambda e: e[0].encode()):
        if listed:
            games.append(("epic:" + manifest["AppName"], "epic", manifest["DisplayName"],
                          manifest.get("InstallLocation", "")))
    for subkey, name, exe, folder, _ in sorted(GOG, key=lambda g: lower(g[0])):
        if name is not None and tree.exists(exe, "any"):
            games.append(("gog:" + subkey, "gog", name, tree.path(folder) if folder else parent(tree.path(exe))))
    for name, relative, _ in CUSTOM_LINES:
        if name is None or not name.strip() or not tree.exists(relative, "file"):
            continue
        path = tree.path(relative)
        games.append((custom_id(path), "exe", name.strip(), parent(path)))
    games.sort(key=lambda g: lower(g[2]).encode("utf-8"))
    listed = []
    for game in games:
        if not listed or listed[-1][0] != game[0]:
            listed.append(game)
    return listed


def listing(games):
    return "".join(f"{i.ljust(24)} {s.ljust(6)} {n}  [{d}]\n" for i, s, n, d in games).encode("utf-8")


@unittest.skipIf(WINE, "the native build's stand-ins")
class Native(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.tree = Tree(self.folder.name)
        program_data = self.tree.disk("programdata")
        registry = build(self.tree, program_data)
        with open(self.tree.disk("registry.txt"), "w", encoding="utf-8") as f:
            for root, key, name, kind, data in registry:
                kind = {"REG_SZ": "sz", "REG_EXPAND_SZ": "expand_sz"}[kind]
                f.write("\t".join(x.replace("%", "%25").replace("\t", "%09") for x in (root, key, name, kind, data))
                        + "\n")
        self.env = dict(os.environ, ZEPA_HOME=self.tree.disk("home"), ProgramData=program_data,
                        ZEPA_SIM_REGISTRY=self.tree.disk("registry.txt"), ZEPA_SIM_LOG=self.tree.disk("log.txt"))

    def tearDown(self):
        self.folder.cleanup()

    def run_zepa(self, *words, cwd=None):
        done = subprocess.run([PROGRAM, "games", *words], capture_output=True, env=self.env, timeout=60, cwd=cwd,
                              stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout, done.stderr

    def test_listing_matches_the_oracle(self):
        games = expected_games(self.tree)
        self.assertGreater(len(games), 8)
        for words in ((), ("list",), ("LAUNCH",)):
            with self.subTest(words=words):
                self.assertEqual(self.run_zepa(*words), (0, listing(games), b""))

    def test_launching(self):
        self.assertEqual(self.run_zepa("launch", "steam:440"), (0, b"started Team Fortress\n", b""))
        self.assertEqual(self.run_zepa("launch"), (1, b"", b"ZEPA: no game  on this PC\n"))
        self.assertEqual(self.run_zepa("launch", "STEAM:440"), (1, b"", b"ZEPA: no game STEAM:440 on this PC\n"))
        game = self.tree.path("custom/My Games/Game One.exe")
        self.assertEqual(self.run_zepa("launch", custom_id(game), "ignored"), (0, b"started Game One\n", b""))
        with open(self.tree.disk("log.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), f'open steam://rungameid/440\nstart "{game}" in {parent(game)}\n')

    def test_add_prints_the_name_as_given(self):
        os.remove(self.tree.disk("home/custom_games.txt"))
        self.assertEqual(self.run_zepa("add", "My.exe", "a|b", cwd=self.tree.disk("custom")), (0, b"added a|b\n", b""))
        self.assertEqual(self.run_zepa("add", "nothing.exe", cwd=self.tree.disk("custom")),
                         (1, b"", b"ZEPA: nothing.exe is not a program\n"))
        path = self.tree.path("custom/My.exe")
        with open(self.tree.disk("home/custom_games.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), f"a b|{path}\n")
        self.assertIn(listing([(custom_id(path), "exe", "a b", parent(path))]), self.run_zepa()[1])


@unittest.skipUnless(WINE, "needs the Windows build")
class UnderWine(unittest.TestCase):
    """One cmd script in a private prefix: registry values, the listing, two launches."""

    def test_listing_and_launch(self):
        shared = os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix")
        # Beside the run's prefix, so that its files can be linked rather than copied.
        with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(shared))) as folder:
            prefix = os.path.join(folder, "prefix")
            make_prefix(shared, prefix, EMULATOR)
            env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
            tree = Tree(os.path.join(prefix, "drive_c", "fixture"), "c:\\fixture")
            registry = build(tree, os.path.join(prefix, "drive_c", "ProgramData"))
            for relative in ("custom/My Games/Game One.exe", "custom/My.exe"):
                shutil.copy(MARKER, tree.disk(relative))
            game = tree.path("custom/My Games/Game One.exe")
            program = "Z:" + os.path.abspath(PROGRAM).replace("/", "\\")
            script = ["@echo off"]
            for root, key, name, kind, data in registry:
                script.append(f'reg add "{root}\\{key}" /v {name} /t {kind} /d "{data}" /f > nul')
            script += [
                "set ZEPA_HOME=C:\\fixture\\home",
                f'"{program}" games > C:\\fixture\\list.out 2> C:\\fixture\\list.err',
                # In front, so that "1>" after the number cannot read as a redirection.
                "> C:\\fixture\\list.code echo %ERRORLEVEL%",
                f'"{program}" games launch {custom_id(game)} > C:\\fixture\\launch.out 2>&1',
                f'"{program}" games launch > C:\\fixture\\none.out 2> C:\\fixture\\none.err',
                "> C:\\fixture\\none.code echo %ERRORLEVEL%",
            ]
            tree.write("run.bat", "\r\n".join(script) + "\r\n")
            try:
                # Wine's services outlive the script and would hold captured pipes open.
                with open(tree.disk("cmd.log"), "wb") as log:
                    subprocess.run(EMULATOR + ["cmd", "/c", "C:\\fixture\\run.bat"], env=env, timeout=240,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log)
                ran = tree.disk("custom/My Games/Game One.exe.ran")
                deadline = time.monotonic() + 30
                while not os.path.exists(ran) and time.monotonic() < deadline:
                    time.sleep(0.2)
            finally:
                subprocess.run(["wineserver", "-k"], env=env, capture_output=True)

            def read(name):
                with open(tree.disk(name), "rb") as f:
                    return f.read()

            self.assertTrue(os.path.exists(tree.disk("list.code")), read("cmd.log"))
            self.assertEqual((read("list.code").strip(), read("list.err")), (b"0", b""))
            self.assertEqual(read("list.out"), listing(expected_games(tree)))
            self.assertEqual(read("launch.out"), b"started Game One\n")
            self.assertEqual((read("none.code").strip(), read("none.out"), read("none.err")),
                             (b"1", b"", b"ZEPA: no game  on this PC\n"))
            # The program started in its own folder, and never the one at the blank in its path.
            self.assertEqual(read("custom/My Games/Game One.exe.ran").decode("utf-8").strip().lower(),
                             parent(game).lower())
            self.assertFalse(os.path.exists(tree.disk("custom/My.exe.ran")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
