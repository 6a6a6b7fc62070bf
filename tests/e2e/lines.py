"""A child's standard output line by line as it arrives, and the one rule by which the tests
match lines: a pattern matches a line from its start (re.match), and each line keeps its line
feed, so a pattern ending in "\\n" (or "$") matches the whole line and one without it a prefix."""
import queue
import re
import threading
import time


def match(pattern, line):
    return re.match(pattern, line)


def first_match(pattern, lines):
    return next(filter(None, (match(pattern, line) for line in lines)), None)


class Lines:
    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []  # every line taken so far
        self.ended = False
        self.reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for raw in stream:
            self.queue.put(raw.decode("utf-8", "replace"))
        self.queue.put(None)

    def next(self, timeout):
        """The next line (also kept in `seen`); None at the end or after `timeout` seconds."""
        if self.ended:
            return None
        try:
            line = self.queue.get(timeout=max(0.0, timeout))
        except queue.Empty:
            return None
        if line is None:
            self.ended = True
            return None
        self.seen.append(line)
        return line

    def wait_until(self, check, timeout):
        """The first truthy check(lines seen so far), tried as each line comes; else None."""
        deadline = time.monotonic() + timeout
        found = check(self.seen)
        while not found and not self.ended and time.monotonic() < deadline:
            if self.next(min(0.1, max(0.0, deadline - time.monotonic()))) is not None:
                found = check(self.seen)
        return found or None

    def wait_for(self, pattern, timeout):
        """The first line, also of those already seen, that matches; else None."""
        return self.wait_until(lambda lines: first_match(pattern, lines), timeout)

    def all(self):
        """Every line, once the stream has ended."""
        while self.next(1.0) is not None or not self.ended:
            pass
        return self.seen
