#!/usr/bin/env python3
"""The host's cloud rooms at the test relay, inside a network namespace of its own: the
registrations, the relay that is silent or refuses, guests carried from their own sockets on
127.0.0.2, and the limits on those sockets. Skipped where namespaces cannot be made."""
import os
import struct
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import host_driver  # noqa: E402
import netns  # noqa: E402
from test_relay import DATA, REGISTER, Relay  # noqa: E402

ROOM = "00112233445566778899aabbccddeeff"
SECRET = "11" * 32


def guest_sockets():
    """Ports of the UDP sockets bound to 127.0.0.2 in this namespace."""
    with open("/proc/net/udp") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return sorted(int(row[1].split(":")[1], 16) for row in rows if row[1].startswith("0200007F:"))


def hello(token):
    """A Hello without a key: the host answers it with a Config asking for pairing."""
    return (bytes([host_driver.HELLO]) + b"ZEPA" + struct.pack("<QBHHHI", token, 0, 1280, 720, 60, 20000)
            + os.urandom(16) + bytes(16) + b"guest")


def wait(check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if (found := check()):
            return found
        time.sleep(0.05)
    return check()


class Rooms(host_driver.HostCase):
    def start_relay(self, **options):
        relay = Relay(**options).start()
        self.addCleanup(relay.stop)
        return relay, "%s:%d" % relay.address

    def start_host(self, relay_text):
        with open(os.path.join(self.home, "settings.txt"), "a") as f:
            f.write(f"relay_server={relay_text}\ncloud_server=127.0.0.1:9\n")
        return self.start()

    def cloud(self, relay_text, room=ROOM, name="alice"):
        self.host.command(f"cloud {room} {SECRET} 1 {relay_text} {name}")

    def test_a_room_registers_carries_its_guests_and_keeps_their_sockets_in_bounds(self):
        relay, text = self.start_relay()
        host = self.start_host(text)
        self.cloud(text)
        host.expect(r"\[host\] alice \(your account\) is connecting through the relay\n")
        self.assertEqual(guest_sockets(), [])

        relay.to_host(1, b"")  # 5 bytes: no guest
        time.sleep(0.3)
        self.assertEqual(guest_sockets(), [])

        relay.to_host(1, hello(501))
        relay.to_host(2, hello(502))
        room_host = relay.room_host()

        def answers():
            got = {struct.unpack_from("<I", d, 1)[0] for _, _, d in relay.received(DATA, room_host)
                   if len(d) > 5 and d[5] == host_driver.CONFIG}
            return got if got == {1, 2} else None
        self.assertEqual(wait(answers, 5), {1, 2})
        self.assertEqual(len(guest_sockets()), 2)

        relay.flood(100)
        time.sleep(0.5)
        flooded = len(guest_sockets())
        self.assertLessEqual(flooded, 64)
        self.assertGreaterEqual(flooded, 60)

        # Silent for 30 s: every guest socket goes at the next registration.
        self.assertEqual(wait(lambda: guest_sockets() == [], 36), True)
        registers = relay.received(REGISTER)
        self.assertTrue(all(len(d) == 37 and d[1:21] == b"ZER1" + bytes.fromhex(ROOM) for _, _, d in registers))
        self.assertEqual(len({d[21:] for _, _, d in registers}), 1, "one token per room")
        self.assertGreaterEqual(len(registers), 2)
        gaps = [b[0] - a[0] for a, b in zip(registers, registers[1:])]
        # Arrival times here jitter by a few milliseconds around the sending times.
        self.assertTrue(all(gap > 1.99 for gap in gaps), gaps)


        # Eight more rooms: the ninth closes the first, whose registrations stop.
        for n in range(2, 10):
            self.cloud(text, room="%032x" % n, name=f"friend{n}")
            host.expect(r"\[host\] friend%d \(your account\) is connecting through the relay\n" % n)
        closed = time.monotonic() - relay.start_time
        time.sleep(2.3)
        first = [t for t, _, d in relay.received(REGISTER) if d[5:21] == bytes.fromhex(ROOM) and t > closed + 0.1]
        self.assertEqual(first, [])
        second = [t for t, _, d in relay.received(REGISTER) if d[5:21] == bytes.fromhex("%032x" % 2) and t > closed]
        self.assertTrue(second)

    def test_a_silent_relay_fails_after_four_tries_and_a_refusal_at_once(self):
        silent, silent_text = self.start_relay(silent=True)
        refusing, refusing_text = self.start_relay(refuse=True)
        host = self.start_host(silent_text)
        started = time.monotonic()
        self.cloud(silent_text)
        host.expect(r"\[host\] relay room failed: the relay server %s did not answer \(is UDP 47820 open\?\)\n"
                    % silent_text, timeout=6)
        took = time.monotonic() - started
        self.assertGreater(took, 2.6)
        self.assertLess(took, 3.2)
        self.assertEqual(len(silent.received(REGISTER)), 4)

        started = time.monotonic()
        self.cloud(refusing_text)
        host.expect(r"\[host\] relay room failed: the relay server %s did not answer \(is UDP 47820 open\?\)\n"
                    % refusing_text, timeout=6)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(len(refusing.received(REGISTER)), 1)


if __name__ == "__main__":
    host_driver.configure(sys.argv[1])
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
