#!/usr/bin/env python3
"""Two test players at a host child for the page tests: the first pairs by PIN and is admitted
as a guest, the second pairs and waits as a join request, each under the name given. Prints
"ready" once both are in, then holds the sockets until its standard input closes.
Usage: page_guests.py SESSION_PORT PIN GUEST_NAME REQUEST_NAME"""
import sys
import types

from host_driver import PAIR_REPLY, Player
from wire import Status

port, pin, guest_name, request_name = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
session = types.SimpleNamespace(port=port)
guest, request = Player(session, 701), Player(session, 702)
assert guest.pair(pin)[0] == PAIR_REPLY
assert guest.hello(name=guest_name)["status"] == Status.ACCEPTED
assert request.pair(pin)[0] == PAIR_REPLY
assert request.hello(name=request_name)["status"] == Status.WAITING
print("ready", flush=True)
sys.stdin.read()
