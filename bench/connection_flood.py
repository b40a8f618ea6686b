#!/usr/bin/env python3
"""Floods of hostile connections from many loopback addresses against a zav_appserver that
checks its members (started with a low descriptor limit), and, *during* each flood, a new
member who logs in and saves a birth with its markings picture (bench_member). Fails when
that member is refused or takes longer than --limit-ms at any time during a flood, when he
is not served once the flood is gone, or when the server exits.

The floods, each kept up for --duration seconds (connections the server closes are opened
again, as an attacker would):
  idle       connections that send nothing, --per-address from each of --addresses addresses
  half       connections that send 2 bytes of a frame's 4-byte header, then nothing
  announced  members logged in (the demo's 000102) whose next frame announces 16 MB and
             never comes, --announced-per-address from each address
  slow       connections sending a login frame one byte a second

Only loopback is used (127.0.0.N source addresses); every loop is bounded."""

import argparse
import os
import resource
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

REGISTRY_OBJECT = "srvzav_pagseguro.ReDaMoPagSeguro"
CLOCK = "2013-02-15T10:00:00"
ATTACKER = ("000102", "POTRO")  # a demo member without any farm
ANNOUNCED_SIZE = 16 * 1024 * 1024 - 16


# ---- The wire protocol, as much as an attacker needs: a 4-byte big-endian length, then a CBOR
# map of texts and small numbers.

def cbor_head(major, value):
    if value < 24:
        return bytes([major << 5 | value])
    if value < 256:
        return bytes([major << 5 | 24, value])
    if value < 65536:
        return bytes([major << 5 | 25]) + struct.pack(">H", value)
    return bytes([major << 5 | 26]) + struct.pack(">I", value)


def cbor(value):
    if isinstance(value, bool):
        return b"\xf5" if value else b"\xf4"
    if isinstance(value, int):
        return cbor_head(0, value)
    if isinstance(value, str):
        data = value.encode()
        return cbor_head(3, len(data)) + data
    if isinstance(value, dict):
        return cbor_head(5, len(value)) + b"".join(cbor(k) + cbor(v) for k, v in value.items())
    raise TypeError(value)


def frame(message):
    body = cbor(message)
    return struct.pack(">I", len(body)) + body


def hello_frame():
    return frame({"op": "hello", "version": 2, "object": REGISTRY_OBJECT})


def login_frame(code, password):
    sql = f"select cod_net,nom_net,sen_net,asin_net from socios_net where cod_net='{code}' and sen_net='{password}'"
    return frame({"op": "open", "provider": "daseprdin1", "sql": sql, "object": REGISTRY_OBJECT})


def read_frame(s):
    def exactly(n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                raise OSError("closed by the server")
            data += chunk
        return data
    (size,) = struct.unpack(">I", exactly(4))
    return exactly(size)


# ---- The server and the member

def server_state(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return fds, rss


def new_member(member_program, port, limit_ms):
    """A new member logs in and saves a birth with its picture: (served in time, total ms, text)."""
    try:
        result = subprocess.run([member_program, "--port", str(port), "--timeout-ms", str(max(limit_ms * 5, 10000))],
                                capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return False, float("inf"), "no answer in 120 s"
    words = (result.stdout.strip() or "refused 0 " + result.stderr.strip()).split(" ", 3)
    if words[0] == "served":
        total = float(words[3])
        return total <= limit_ms, total, f"login {words[1]} ms, birth saved {words[2]} ms"
    return False, float(words[1]), " ".join(words[2:])


# ---- The floods

class Flood:
    """Keeps `count` hostile connections of one kind open from `addresses` source addresses,
    opening again those the server closes, until stopped."""

    def __init__(self, kind, port, addresses, per_address):
        self.kind, self.port = kind, port
        self.slots = [f"127.0.{1 + i // 250}.{2 + i % 250}" for i in range(addresses) for _ in range(per_address)]
        self.sockets = [None] * len(self.slots)
        self.opened = self.reopened = self.failed = 0
        self.pending = {}  # slow senders: the bytes of their login frame not sent yet
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.keep_up, daemon=True)

    def open_one(self, i):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.bind((self.slots[i], 0))
        # A connection the listener's backlog drops is given up quickly: the flood opens it
        # again a second later.
        s.settimeout(0.25)
        try:
            s.connect(("127.0.0.1", self.port))
            if self.kind == "half":
                s.sendall(b"\x00\x00")
            elif self.kind == "announced":
                s.sendall(hello_frame())
                read_frame(s)
                s.sendall(login_frame(*ATTACKER))
                if ATTACKER[0].encode() not in read_frame(s):
                    raise OSError("the attacker's login was refused")
                s.sendall(struct.pack(">I", ANNOUNCED_SIZE))
            elif self.kind == "slow":
                s.sendall(hello_frame())
                read_frame(s)
                self.pending[i] = login_frame(*ATTACKER)
            s.setblocking(False)
            self.sockets[i] = s
            self.opened += 1
            return True
        except OSError:
            self.failed += 1
            s.close()
            return False

    def closed_by_server(self, s):
        try:
            while True:
                if not s.recv(65536):
                    return True
        except BlockingIOError:
            return False
        except OSError:
            return True

    def start(self):
        for i in range(len(self.slots)):
            self.open_one(i)
        self.thread.start()

    def keep_up(self):
        while not self.stopping.wait(1.0):
            for i, s in enumerate(self.sockets):
                if self.stopping.is_set():
                    return
                if s is not None and self.closed_by_server(s):
                    s.close()
                    self.sockets[i] = None
                if self.sockets[i] is None:
                    if self.open_one(i):
                        self.reopened += 1
                elif self.kind == "slow":
                    rest = self.pending.get(i, b"")
                    if rest:
                        try:
                            s.send(rest[:1])
                            self.pending[i] = rest[1:]
                        except OSError:
                            pass

    def open_now(self):
        return sum(s is not None for s in self.sockets)

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=30)
        for s in self.sockets:
            if s is not None:
                s.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server", help="the zav_appserver program")
    parser.add_argument("--member", help="the bench_member program (default: beside the server's build folder)")
    parser.add_argument("--kinds", default="idle,half,announced,slow", help="the floods, in this order")
    parser.add_argument("--addresses", type=int, default=40, help="source addresses of each flood (default 40)")
    parser.add_argument("--per-address", type=int, default=50, help="connections from each address (default 50)")
    parser.add_argument("--announced-per-address", type=int, default=5,
                        help="logged-in connections announcing 16 MB from each address (default 5)")
    parser.add_argument("--duration", type=int, default=25, help="seconds each flood is kept up (default 25)")
    parser.add_argument("--probe-every", type=float, default=3, help="seconds between new members (default 3)")
    parser.add_argument("--limit-ms", type=int, default=2000, help="a new member's login and save (default 2000)")
    parser.add_argument("--nofile", type=int, default=1024, help="the server's descriptor limit (default 1024)")
    parser.add_argument("--frame-timeout", type=int, default=15, help="the server's --frame-timeout (default 15)")
    parser.add_argument("--server-option", action="append", default=[],
                        help="a further option for the server, e.g. --server-option=--max-connections=5000")
    args = parser.parse_args()
    member = args.member or os.path.join(os.path.dirname(os.path.abspath(args.server)), "..", "bench",
                                         "bench_member")
    if not os.access(member, os.X_OK):
        sys.exit(f"connection_flood.py: no bench_member at {member} (build the target bench_member)")

    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        storage = f"sqlite:{folder}/registry.db"
        subprocess.run([args.server, "--db", storage, "--init-schema", "--demo-data", "--setup-only"], check=True,
                       stdout=subprocess.DEVNULL)

        def low_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (args.nofile, args.nofile))

        log = open(os.path.join(folder, "server.log"), "w+")
        server = subprocess.Popen(
            [args.server, "--db", storage, "--listen", "127.0.0.1:0", "--clock", CLOCK,
             "--frame-timeout", str(args.frame_timeout)] + args.server_option,
            stdout=subprocess.PIPE, stderr=log, text=True, preexec_fn=low_limit)
        try:
            port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
            print(f"server pid {server.pid}, descriptor limit {args.nofile}, port {port}; "
                  f"a new member must log in and save a birth with its picture within {args.limit_ms} ms")
            ok, ms, text = new_member(member, port, args.limit_ms)
            print(f"before the floods: {'served' if ok else 'NOT SERVED'} in {ms:.0f} ms ({text}); "
                  f"descriptors, RSS kB: {server_state(server.pid)}")
            if not ok:
                failures.append(f"before the floods: {text}")

            for kind in args.kinds.split(","):
                per_address = args.announced_per_address if kind == "announced" else args.per_address
                flood = Flood(kind, port, args.addresses, per_address)
                opening = time.monotonic()
                flood.start()
                print(f"\n{kind}: {flood.opened} of {len(flood.slots)} connections from {args.addresses} addresses "
                      f"opened in {time.monotonic() - opening:.1f} s ({flood.failed} not)")
                # The flood is up from here: the new members come during the time it is kept up.
                started = time.monotonic()
                times, refused = [], []
                while time.monotonic() - started < args.duration:
                    time.sleep(args.probe_every)
                    ok, ms, text = new_member(member, port, args.limit_ms)
                    at = time.monotonic() - started
                    print(f"  at {at:5.1f} s, {flood.open_now():5d} flood connections open: a new member "
                          f"{'served' if ok else 'NOT SERVED'} in {ms:.0f} ms ({text})")
                    times.append(ms)
                    if not ok:
                        refused.append(f"at {at:.1f} s: {text}")
                    if server.poll() is not None:
                        break
                print(f"  flood connections closed by the server and opened again: {flood.reopened}; "
                      f"descriptors, RSS kB: {server_state(server.pid) if server.poll() is None else 'exited'}")
                flood.stop()
                time.sleep(0.5)
                ok_after, ms_after, text_after = new_member(member, port, args.limit_ms)
                print(f"  after the flood: {'served' if ok_after else 'NOT SERVED'} in {ms_after:.0f} ms")
                # A flood during which no member came proves nothing.
                verdict = times and not refused and ok_after and server.poll() is None
                worst = max(times) if times else float("inf")
                print(f"  {kind}: {'PASS' if verdict else 'FAIL'}: {len(times) - len(refused)} of {len(times)} "
                      f"new members served within {args.limit_ms} ms during the flood (slowest {worst:.0f} ms)")
                if not verdict:
                    failures.append(f"{kind}: " + "; ".join(refused[:3] or [text_after if times else "no new member"]))
                if server.poll() is not None:
                    failures.append("the server exited")
                    break
            log.seek(0)
            lines = log.read().splitlines()
            print(f"\nserver log: {len(lines)} lines, e.g.: {lines[1:3]}")
        finally:
            server.terminate()
            server.wait(timeout=10)
    for failure in failures:
        print(f"FAIL: {failure}")
    print("PASS" if not failures else "FAIL")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
