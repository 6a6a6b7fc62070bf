#!/usr/bin/env python3
"""The main view of the real `zepa.exe ui` under Wine where it reaches out, inside a network
namespace of its own (a search broadcasts) with the wineserver and Xvfb started inside it:
Search pressed in the window lists a native `zepa host`, and a click on its row (key files
paired beforehand) starts the player child, whose error shows under the join controls; and,
against tools/cloud_server.py, a signed-in account's friends, friend request, own devices and
games card with covers through the fake curl.exe, in English and Arabic, checked through the
window's paint report and the screenshot's pixels. Screenshots are kept under build/screens.
Usage: main_reach_wine_test.py PROGRAM SCREENS NATIVE_ZEPA FAKE_CURL EMULATOR...; skipped
without namespaces or without the native program."""
import os
import secrets
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import netns  # noqa: E402

if __name__ == "__main__":
    if not os.path.exists(sys.argv[3]):
        print(f"no native program at {sys.argv[3]}: skipped")
        sys.exit(0)
    netns.enter_or_skip()
# What is left is account_wine_test's command line, whose import takes the fake curl from it.
NATIVE = sys.argv.pop(3)

import sessions  # noqa: E402
from account_wine_test import CloudDesktop  # noqa: E402
from covers_test import library  # noqa: E402
from host_driver import free_port  # noqa: E402
from ui_http import eventually, state  # noqa: E402
from window_wine_test import SETTINGS, Ui  # noqa: E402

# Act numbers of the hits the window reports.
JOIN_TYPED, JOIN_ADDRESS, SCAN, OPEN_GAMES, PLAY_GAME = 11, 12, 14, 17, 19
FRIEND_ACTION, CONNECT_DEVICE, INSTALL_LATER = 37, 38, 46
HOST_NAME = "Den PC"
SARA = "\u0633\u0627\u0631\u0629"
# The last game's Arabic name, drawn right to left in either language.
GAMES = [{"id": "steam:10", "name": "Counter Game", "src": "steam", "steam": 10},
         {"id": "steam:20", "name": "Second Run", "src": "steam", "steam": 20},
         {"id": "exe:0123456789ab", "name": "\u0645\u063a\u0627\u0645\u0631\u0629", "src": "exe"}]


def account_state():
    """Two friends (one online with a device online), one request, and own devices: this PC
    first and with games of its own, then the games device and a laptop."""
    friends = [{"user": "alex", "online": True, "devices": [{"id": "a1", "name": "Alex Tower", "online": True}]},
               {"user": SARA, "online": False, "devices": []}]
    own = [{"id": "steam:30", "name": "Own Game", "src": "steam", "steam": 30}]
    devices = [{"id": "this", "name": "PC", "online": True, "this": True, "trusted": True, "games": own},
               {"id": "den", "name": "Den PC", "online": True, "this": False, "trusted": True, "games": GAMES},
               {"id": "lap", "name": "Laptop", "online": True, "this": False, "trusted": True, "games": []}]
    return {"user": "sam", "email": "sam@example.org", "totp": False, "incoming": ["chris"], "approvals": [],
            "friends": friends, "devices": devices}


def colours(picture, r):
    """How many colours the screenshot has in `r` above a tile's name band."""
    x, y, w, h = (int(v) for v in r)
    done = subprocess.run(["/usr/bin/convert", "xwd:-", "-crop", f"{w}x{h - 40}+{x}+{y}", "+repage", "-format", "%k",
                           "info:"], input=picture, capture_output=True, check=True, timeout=60)
    return int(done.stdout)


def texts_in(frame, r=None):
    """The frame's text and paragraph operations, those whose rectangle starts inside `r` only
    when it is given."""
    def inside(op):
        x, y = op["r"][:2]
        return r is None or (r[0] <= x < r[0] + r[2] and r[1] <= y < r[1] + r[3])
    return [op for op in frame["ops"] if op["op"] in ("text", "para") and inside(op)]


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


class WineMainReach(CloudDesktop):
    COVERS = (10, 20)

    def paired_host(self, ui_home):
        """A native host on a free port whose key file already holds the window's device, and the
        window's key file that holds the host: no PIN on either side."""
        token, host_id, key = secrets.randbits(63) | 1, secrets.randbits(63) | 1, secrets.token_hex(32)
        write(os.path.join(ui_home, "client_token.txt"), f"{token}\n")
        write(os.path.join(ui_home, "hosts.txt"), f"{host_id} {key}\n")
        home = tempfile.mkdtemp(dir=self.folder.name)
        write(os.path.join(home, "settings.txt"), SETTINGS + f"name={HOST_NAME}\n")
        write(os.path.join(home, "host_id.txt"), f"{host_id}\n")
        write(os.path.join(home, "paired.txt"), f"{token} {key}\n")
        sessions.program = lambda: NATIVE
        host = sessions.Host(home, self.port, {"ZEPA_RESOLVER": "127.0.0.1:9"})
        self.addCleanup(host.stop)
        self.assertIsNotNone(host.wait_for(r"@host name="), host.seen)
        return host, token

    def test_search_lists_a_native_host_and_its_row_starts_the_player(self):
        self.port = free_port()
        made = {}
        ui = Ui(self.desktop, "lang=en\n", before=lambda home: made.update(host=self.paired_host(home)),
                ZEPA_PORT=str(self.port))
        self.addCleanup(ui.stop)
        host, token = made["host"]
        address = f"127.0.0.1:{self.port}"
        ui.click_act(SCAN)
        self.assertTrue(eventually(lambda: state(ui.port)["hosts"] == [{"addr": address, "name": HOST_NAME}], 20),
                        state(ui.port)["hosts"])
        found = ui.frame(lambda frame: Ui.find(frame, JOIN_ADDRESS, address=address))
        self.assertEqual([op["text"] for op in texts_in(found, Ui.find(found, JOIN_ADDRESS)["r"])][:2],
                         [HOST_NAME, "127.0.0.1"])
        ui.keep("reach_search_found_en")

        ui.click_act(JOIN_ADDRESS, address=address)
        self.assertIsNotNone(host.wait_for(rf"@guest token={token} ", timeout=60), host.seen)
        # Wine has no video decoder: the player child ends on its line, which the join card shows
        # between its controls and the network list.
        def ended():
            play = state(ui.port)["play"]
            return not play["running"] and "hardware decoder" in play["error"]
        self.assertTrue(eventually(ended, 60), state(ui.port)["play"])
        shown = ui.frame(lambda frame: Ui.find(frame, JOIN_TYPED)
                         and any("hardware decoder" in op["text"] for op in texts_in(frame)))
        error = next(op for op in texts_in(shown) if "hardware decoder" in op["text"])
        join, scan = Ui.find(shown, JOIN_TYPED)["r"], Ui.find(shown, SCAN)["r"]
        self.assertEqual(error["op"], "para")
        self.assertGreater(error["r"][1], join[1] + join[3])
        self.assertLess(error["r"][1] + error["r"][3], scan[1])
        ui.keep("reach_join_error_en")

    def run_account(self, lang):
        arabic = lang == "ar"
        self.cloud(account_state())
        ui = self.ui(lang, before=self.sign_in)
        self.assertTrue(eventually(lambda: state(ui.port)["cloud"].get("view", {}).get("friends"), 30))
        # Without the install hint the friends card has room for both friends.
        ui.click_act(INSTALL_LATER)
        frame = ui.frame(lambda frame: len([op for op in frame["ops"] if op["op"] == "picture"]) == 2
                         and not Ui.find(frame, INSTALL_LATER))
        picture = ui.keep(f"reach_account_{lang}")
        width = ui.size()[0]

        def start(r):  # from the reading direction's start edge
            return width - r[0] - r[2] if arabic else r[0]

        # The friends card is the last in reading order, mirrored with its hits in Arabic.
        for act, payload in ((FRIEND_ACTION, {"user": "chris", "action": "friend_accept"}),
                             (FRIEND_ACTION, {"user": "chris", "action": "friend_remove"}),
                             (CONNECT_DEVICE, {"user": "alex", "device": "a1"}),
                             (CONNECT_DEVICE, {"user": "sam", "device": "den"}), (OPEN_GAMES, {"device": "den"})):
            hit = Ui.find(frame, act, **payload)
            self.assertIsNotNone(hit, (act, payload))
            self.assertGreater(start(hit["r"]), 2 * width / 3, hit)
        # This PC is listed nowhere and its games are not the card's; the laptop's row would pass
        # the card's bottom.
        devices = {hit["device"] for hit in frame["hits"] if hit["act"] in (CONNECT_DEVICE, OPEN_GAMES, PLAY_GAME)}
        self.assertEqual(devices, {"a1", "den"})
        texts = {op["text"]: op for op in texts_in(frame)}
        for name in ("chris", "alex", SARA, "Den PC"):
            self.assertIn(name, texts)
        self.assertNotIn("Laptop", texts)
        # The account button's badge counts the request.
        self.assertIn("1", texts)
        self.assertLess(texts["1"]["r"][1], 60)

        tiles = [hit for hit in frame["hits"] if hit["act"] == PLAY_GAME]
        self.assertEqual([hit["game"] for hit in tiles], [game["id"] for game in GAMES])
        self.assertEqual([start(hit["r"]) for hit in tiles], [46, 160, 274])
        self.assertEqual([texts[game["name"]]["format"]["rtl"] for game in GAMES], [False, False, True])
        # The two covers are pictures; the third tile is its letter on a plain fill.
        counts = [colours(picture, hit["r"]) for hit in tiles]
        self.assertTrue(counts[0] > 150 and counts[1] > 150 and counts[2] < 100, counts)
        self.assertNotIn(library(30), self.images.seen())

    def test_account_cards_in_english(self):
        self.run_account("en")

    def test_account_cards_in_arabic(self):
        self.run_account("ar")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
