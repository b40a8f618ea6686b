#!/usr/bin/env python3
"""Idle connections and stalled half-frames, thousands of them, against a zav_appserver
started with a low descriptor limit. Checks that new clients are refused cleanly or served,
that the server never exits, and that once the flood closes everything is served again.
Only loopback is used; every loop is bounded."""

import argparse
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time


def server_state(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return fds, rss


def ping(server, port):
    result = subprocess.run([server, "--ping", f"127.0.0.1:{port}"], capture_output=True, text=True, timeout=60)
    return result.returncode, (result.stdout + result.stderr).strip()


def open_flood(port, count, first_index, payload):
    """Opens `count` connections from 200 loopback addresses (as many members would);
    returns the sockets and how many could not connect in time."""
    sockets, failed = [], 0
    for i in range(count):
        s = socket.socket()
        s.bind((f"127.0.0.{2 + (first_index + i) % 200}", 0))
        s.settimeout(1)
        try:
            s.connect(("127.0.0.1", port))
            if payload:
                s.sendall(payload)
            sockets.append(s)
        except OSError:
            failed += 1
            s.close()
    return sockets, failed


def closed_by_server(sockets):
    """Sockets the server has closed (after a refusal frame, or a timeout)."""
    closed = 0
    for s in sockets:
        s.setblocking(False)
        try:
            while True:
                data = s.recv(65536)
                if not data:
                    closed += 1
                    break
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
    return closed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("server", help="the zav_appserver program")
    parser.add_argument("--connections", type=int, default=2000, help="idle connections, and as many half-frames")
    parser.add_argument("--nofile", type=int, default=1024, help="the server's descriptor limit")
    parser.add_argument("--frame-timeout", type=int, default=15, help="the server's --frame-timeout")
    parser.add_argument("--server-option", action="append", default=[],
                        help="a further option for the server, e.g. --server-option=--max-connections=5000")
    args = parser.parse_args()

    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with tempfile.TemporaryDirectory() as folder:
        storage = f"sqlite:{folder}/registry.db"
        subprocess.run([args.server, "--db", storage, "--init-schema", "--setup-only"], check=True)

        def low_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (args.nofile, args.nofile))

        log = open(os.path.join(folder, "server.log"), "w+")
        server = subprocess.Popen(
            [args.server, "--db", storage, "--listen", "127.0.0.1:0", "--frame-timeout", str(args.frame_timeout)]
            + args.server_option,
            stdout=subprocess.PIPE, stderr=log, text=True, preexec_fn=low_limit)
        try:
            port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
            print(f"server pid {server.pid}, descriptor limit {args.nofile}, port {port}")
            print(f"before: ping {ping(args.server, port)}; descriptors, RSS kB: {server_state(server.pid)}")

            started = time.monotonic()
            idle, stalled, idle_failed, stalled_failed = [], [], 0, 0
            for batch in range(0, args.connections, 100):  # both kinds, in turns
                count = min(100, args.connections - batch)
                sockets, failed = open_flood(port, count, 2 * batch, b"")
                idle += sockets
                idle_failed += failed
                sockets, failed = open_flood(port, count, 2 * batch + count, b"\x00\x00")
                stalled += sockets
                stalled_failed += failed
            print(f"opened {len(idle)} idle ({idle_failed} not connected in 1 s) and {len(stalled)} half-frames "
                  f"({stalled_failed} not connected) in {time.monotonic() - started:.1f} s")
            time.sleep(1)
            code, text = ping(args.server, port)
            print(f"during the flood: server running: {server.poll() is None}; "
                  f"descriptors, RSS kB: {server_state(server.pid)}")
            print(f"  a new client: exit {code}: {text}")
            print(f"  closed by the server so far: idle {closed_by_server(idle)}, "
                  f"half-frames {closed_by_server(stalled)}")

            time.sleep(args.frame_timeout + 3)
            print(f"after the frame timeout: server running: {server.poll() is None}; "
                  f"half-frames closed by the server: {closed_by_server(stalled)} of {len(stalled)}; "
                  f"idle still open: {len(idle) - closed_by_server(idle)}")
            code, text = ping(args.server, port)
            print(f"  a new client: exit {code}: {text}")

            for s in idle + stalled:
                s.close()
            served = None
            for _ in range(50):
                code, text = ping(args.server, port)
                if code == 0:
                    served = text
                    break
                time.sleep(0.2)
            print(f"after the flood closed: server running: {server.poll() is None}; served: {served}; "
                  f"descriptors, RSS kB: {server_state(server.pid)}")
            log.seek(0)
            lines = log.read().splitlines()
            accept_failures = sum("cannot accept" in line for line in lines)
            print(f"server log: {len(lines)} lines ({accept_failures} on accept failures), e.g.: {lines[1:3]}")
            ok = server.poll() is None and served is not None
        finally:
            server.terminate()
            server.wait(timeout=10)
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
