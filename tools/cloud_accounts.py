"""The account model of the test cloud server (cloud_server.py --accounts): users, passwords,
recovery codes, tokens with remember, authenticator set-up and codes (RFC 6238, 30 s, 6 digits),
e-mail codes, device approvals, friends and brokered connections. Scripted replies of the server
still come first; an op the model does not know gets {"ok": true}.

Lines it prints: "mail EMAIL CODE" for every e-mail code it sends, "totp USER CODE" for the
current code of an authenticator that is on or being set up.
"""
import base64
import hashlib
import hmac
import secrets
import struct
import threading
import time


def totp_code(secret, at=None):
    counter = int((time.time() if at is None else at) // 30)
    digest = hmac.new(base64.b32decode(secret), struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 15
    return "%06d" % ((struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF) % 1000000)


def folded(email):
    return email.strip().lower()


class Accounts:
    def __init__(self, say, relay="127.0.0.1:9"):
        self.say, self.relay = say, relay
        self.users = {}       # name -> record
        self.tokens = {}      # token -> (user, device id)
        self.codes = {}       # (purpose, e-mail) -> code
        self.approvals = {}   # id -> (user, device record, waiting client)
        self.lock = threading.Lock()
        self.server = None

    def mail(self, purpose, email):
        code = "%06d" % secrets.randbelow(1000000)
        self.codes[(purpose, folded(email))] = code
        self.say(f"mail {folded(email)} {code}")

    def code_ok(self, purpose, email, code):
        return bool(code) and self.codes.get((purpose, folded(email))) == code

    def add_user(self, name, password, email=""):
        self.users[name] = {"pass": password, "email": folded(email), "recovery": secrets.token_hex(4),
                            "totp": None, "setup": None, "friends": set(), "incoming": set(), "devices": {}}
        return self.users[name]

    def signed_in(self, client, user, device, remember=True, recovery=None):
        token = secrets.token_hex(16)
        self.tokens[token] = (user, device.get("id", ""))
        self.users[user]["devices"][device.get("id", "")] = device.get("name", "")
        client.account = (user, device.get("id", ""))
        reply = {"token": token, "remember": remember}
        if recovery:
            reply["recovery"] = recovery
        return reply

    def answer(self, client, request):
        """The reply for `request` from client, or None for an op the model does not know."""
        op = request.get("op")
        handler = getattr(self, "op_" + str(op), None)
        if handler is None:
            return None
        with self.lock:
            reply = handler(client, {k: v for k, v in request.items() if k not in ("op", "id")})
        if "err" in reply:
            reply["ok"] = False
        else:
            reply.setdefault("ok", True)
        return reply

    def user_of(self, client):
        account = getattr(client, "account", None)
        return account and self.users.get(account[0]) and account[0]

    def op_register(self, client, f):
        name, email = f.get("user", ""), f.get("email", "")
        if name in self.users:
            return {"err": "that user name is taken"}
        if len(f.get("pass", "")) < 8:
            return {"err": "bad password"}
        if email and not self.code_ok("register", email, f.get("email_code", "")):
            self.mail("register", email)
            return {"verify_email": folded(email)}
        user = self.add_user(name, f["pass"], email)
        return self.signed_in(client, name, f.get("device", {}), recovery=user["recovery"])

    def op_login(self, client, f):
        name, device = f.get("user", ""), f.get("device", {})
        user = self.users.get(name)
        if not user or user["pass"] != f.get("pass"):
            return {"err": "wrong user name or password"}
        if f.get("recovery"):
            if f["recovery"] != user["recovery"]:
                return {"err": "wrong recovery code"}
            user["totp"], user["recovery"] = None, secrets.token_hex(4)
            return self.signed_in(client, name, device, recovery=user["recovery"])
        # A new device of an account that has devices waits for one of them to answer.
        new = user["devices"] and device.get("id", "") not in user["devices"]
        if user["totp"] and f.get("totp") and f["totp"] != totp_code(user["totp"]):
            return {"err": "wrong code"}
        if user["totp"] and f.get("totp"):
            return self.signed_in(client, name, device)
        if new:
            approval = secrets.token_hex(8)
            self.approvals[approval] = (name, device, client)
            for other in self.server.live():
                if other is not client and self.user_of(other) == name:
                    other.send_json({"ev": "approve", "device": device.get("name", "")})
            return {"pending": approval, "totp": bool(user["totp"])}
        if user["totp"]:
            self.say(f"totp {name} {totp_code(user['totp'])}")
            return {"need_totp": True}
        return self.signed_in(client, name, device)

    def op_resume(self, client, f):
        found = self.tokens.get(f.get("token", ""))
        if not found or found[0] not in self.users:
            return {"err": "signed out"}
        client.account = found
        return {}

    def op_logout(self, client, f):
        self.tokens.pop(f.get("token", ""), None)
        client.account = None
        return {}

    def op_state(self, client, f):
        name = self.user_of(client)
        if not name:
            return {"err": "sign in first"}
        user = self.users[name]
        online = {self.user_of(c) for c in self.server.live()}
        return {"user": name, "email": user["email"], "totp": bool(user["totp"]),
                "incoming": sorted(user["incoming"]),
                "approvals": [{"id": a, "device": d.get("name", "")} for a, (u, d, _) in self.approvals.items()
                              if u == name],
                "friends": [{"user": f, "online": f in online, "devices": []} for f in sorted(user["friends"])],
                "devices": [{"id": i, "name": n, "online": False, "this": i == client.account[1], "trusted": True,
                             "games": []} for i, n in sorted(user["devices"].items())]}

    def op_reset_password(self, client, f):
        email = f.get("email", "")
        if "code" not in f:
            if any(u["email"] == folded(email) for u in self.users.values()):
                self.mail("reset", email)
            return {}
        if not self.code_ok("reset", email, f["code"]):
            return {"err": "wrong code"}
        for name, user in self.users.items():
            if user["email"] == folded(email):
                user["pass"] = f.get("pass", "")
                return {"user": name}
        return {"err": "wrong code"}

    def op_email_set(self, client, f):
        name = self.user_of(client)
        if not name:
            return {"err": "sign in first"}
        if "code" not in f:
            self.mail("set", f.get("email", ""))
            return {"verify_email": folded(f.get("email", ""))}
        if not self.code_ok("set", f.get("email", ""), f["code"]):
            return {"err": "wrong code"}
        self.users[name]["email"] = folded(f["email"])
        return {}

    def op_totp_setup(self, client, f):
        name = self.user_of(client)
        if not name:
            return {"err": "sign in first"}
        secret = base64.b32encode(secrets.token_bytes(10)).decode()
        self.users[name]["setup"] = secret
        self.say(f"totp {name} {totp_code(secret)}")
        return {"secret": secret, "uri": f"otpauth://totp/ZEPA:{name}?secret={secret}&issuer=ZEPA"}

    def op_totp_confirm(self, client, f):
        user = self.users.get(self.user_of(client) or "")
        if not user or not user["setup"] or f.get("code") != totp_code(user["setup"]):
            return {"err": "wrong code"}
        user["totp"], user["setup"] = user["setup"], None
        return {}

    def op_totp_off(self, client, f):
        user = self.users.get(self.user_of(client) or "")
        if not user or not user["totp"] or f.get("code") != totp_code(user["totp"]):
            return {"err": "wrong code"}
        user["totp"] = None
        return {}

    def op_delete_account(self, client, f):
        name = self.user_of(client)
        user = self.users.get(name or "")
        if not user or user["pass"] != f.get("pass"):
            return {"err": "wrong password"}
        if user["totp"] and f.get("code") != totp_code(user["totp"]):
            return {"err": "wrong code"}
        del self.users[name]
        return {}

    def op_approve(self, client, f):
        found = self.approvals.pop(f.get("approval", ""), None)
        if not found or found[0] != self.user_of(client):
            return {"err": "no such request"}
        name, device, waiting = found
        if f.get("mode") == "deny":
            waiting.send_json({"ev": "denied"})
        else:
            reply = self.signed_in(waiting, name, device, remember=f.get("mode") != "once")
            waiting.send_json({"ev": "approved", "token": reply["token"], "remember": reply["remember"]})
        return {}

    def friends_op(self, client, f, change):
        name, other = self.user_of(client), f.get("user", "")
        if not name:
            return {"err": "sign in first"}
        if other not in self.users or other == name:
            return {"err": "no such user"}
        change(self.users[name], self.users[other], name, other)
        return {}

    def op_friend_add(self, client, f):
        return self.friends_op(client, f, lambda me, them, n, o: them["incoming"].add(n))

    def op_friend_accept(self, client, f):
        def accept(me, them, n, o):
            me["incoming"].discard(o)
            me["friends"].add(o)
            them["friends"].add(n)
        return self.friends_op(client, f, accept)

    def op_friend_remove(self, client, f):
        def remove(me, them, n, o):
            me["friends"].discard(o)
            them["friends"].discard(n)
        return self.friends_op(client, f, remove)

    def op_connect(self, client, f):
        name = self.user_of(client)
        if not name:
            return {"err": "sign in first"}
        owner = f.get("user", "")
        if owner != name and owner not in self.users.get(name, {}).get("friends", ()):
            return {"err": "not a friend"}
        device = self.users.get(owner, {}).get("devices", {}).get(f.get("device", ""))
        if device is None:
            return {"err": "no such device"}
        room, secret = secrets.token_hex(16), secrets.token_hex(32)
        self.say(f"connect {owner} {f.get('device', '')} {room} {secret} {int(owner == name)} {name}")
        # The device connected to learns of it the way a real server tells it: an "incoming" push.
        event = {"ev": "incoming", "room": room, "secret": secret, "relay": self.relay, "from": name,
                 "own": owner == name, "game": f.get("game", "")}
        for other in self.server.live():
            if other is not client and getattr(other, "account", None) == (owner, f.get("device", "")):
                other.send_json(event)
        return {"relay": self.relay, "room": room, "secret": secret, "name": device, "own": owner == name}
