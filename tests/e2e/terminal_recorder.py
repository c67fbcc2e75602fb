"""A program to run in a terminal under test: it prints a line to be selected, then records every
signal it gets and every byte it reads, one JSON object a line; and the reading of its records."""

import json

PRINTED = "guten morgen welt"

# Prints a line to be selected, then reads its terminal byte by byte with the line discipline's
# signals still on (Control+C would arrive as SIGINT), writing each signal and byte to a file.
RECORDER = r'''
import json, os, signal, sys, termios, tty
out = open(sys.argv[1], "a", buffering=1)
def record(number, frame):
    out.write(json.dumps({"signal": signal.Signals(number).name}) + "\n")
for name in ("SIGINT", "SIGQUIT", "SIGTSTP", "SIGTERM", "SIGHUP"):
    signal.signal(getattr(signal, name), record)
tty.setcbreak(sys.stdin.fileno())
assert termios.tcgetattr(sys.stdin.fileno())[3] & termios.ISIG
sys.stdout.write(sys.argv[2] + "\n")
sys.stdout.flush()
out.write(json.dumps({"ready": True}) + "\n")
while True:
    try:
        data = os.read(sys.stdin.fileno(), 1024)
    except InterruptedError:
        continue
    if not data:
        break
    out.write(json.dumps({"bytes": data.decode("utf-8", "replace")}) + "\n")
'''


class TerminalRecords:
    """What the recorder in a terminal wrote to `self.records` (a path): signals and bytes."""

    def read(self):
        return [json.loads(line) for line in self.records.read_text().splitlines() if line.strip()]

    def ready(self):
        return any("ready" in r for r in self.read())

    def signals(self):
        return [r["signal"] for r in self.read() if "signal" in r]

    def typed(self):
        return "".join(r["bytes"] for r in self.read() if "bytes" in r)
