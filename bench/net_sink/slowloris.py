#!/usr/bin/env python3
"""Slow requests against zemwma broadcast, with honest listeners joining meanwhile.

    python3 bench/net_sink/slowloris.py --zemwma build/bin/zemwma [--slow 100] [--joins 60]

The broadcast listens on 127.0.0.1 and ::1 only. --slow connections from 127.0.0.1 each send
a request head one byte a second and never finish it; whenever one is answered or closed
another takes its place at the next second, so that the pressure never lets up. Every second an honest listener
joins from ::1 (--honest-from 127.0.0.1 puts it beside the slow ones), sends its request at
once and keeps reading the stream. Each join is recorded as the server answered it: 200,
503, a reset, or nothing within 5 s. Once 50 listen, joins must get 503. Everything stops by
itself after the joins (at most joins + 15 s).
"""
import argparse
import errno
import os
import selectors
import socket
import subprocess
import sys
import time

SLOW_HEAD = b"GET / HTTP/1.1\r\nHost: x\r\nUser-Agent: slow\r\n" + b"X-Slow: " + b"a" * 4000


def connect(family, address, port):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect((address, port))
    except BlockingIOError:
        pass
    return s


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zemwma", required=True)
    parser.add_argument("--slow", type=int, default=100)
    parser.add_argument("--joins", type=int, default=60)
    parser.add_argument("--honest-from", default="::1", choices=["::1", "127.0.0.1"])
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    env = dict(os.environ, ZEM_NET_BIND="127.0.0.1,::1")
    server = subprocess.Popen([args.zemwma, "broadcast", "--port", str(args.port), "--duration", str(args.joins + 20)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    try:
        url = server.stdout.readline().strip()
        port = int(url.rsplit(":", 1)[1].strip("/"))
        print(f"broadcast on port {port} ({url})")
        run(args, port)
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()


def run(args, port):
    sel = selectors.DefaultSelector()
    slow = {}  # socket -> bytes sent
    honest = {}  # socket -> record
    results = []
    refused_slow = {"answered": 0, "reset": 0, "closed": 0}

    def open_slow():
        s = connect(socket.AF_INET, "127.0.0.1", port)
        slow[s] = 0
        sel.register(s, selectors.EVENT_READ, ("slow", s))

    reopen = [0]

    def drop_slow(s, how):
        refused_slow[how] += 1
        sel.unregister(s)
        s.close()
        del slow[s]
        reopen[0] += 1

    for _ in range(args.slow):
        open_slow()
    time.sleep(0.5)

    start = time.monotonic()
    next_byte = start
    next_join = start + 1.0
    joins = 0
    end = start + args.joins + 15
    honest_family = socket.AF_INET6 if ":" in args.honest_from else socket.AF_INET
    while time.monotonic() < end:
        now = time.monotonic()
        if now >= next_byte:
            next_byte += 1.0
            for s, sent in list(slow.items()):
                if sent >= len(SLOW_HEAD):
                    continue
                try:
                    s.send(SLOW_HEAD[sent:sent + 1])
                    slow[s] = sent + 1
                except BlockingIOError:
                    pass
                except OSError:
                    drop_slow(s, "reset")
            while reopen[0] > 0:
                reopen[0] -= 1
                open_slow()
        if joins < args.joins and now >= next_join:
            next_join += 1.0
            joins += 1
            s = connect(honest_family, args.honest_from, port)
            record = {"n": joins, "at": now - start, "status": None, "sent": False, "data": b"", "body": 0, "t0": now}
            honest[s] = record
            sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE, ("honest", s))
        if joins >= args.joins and all(r["status"] is not None for r in honest.values()) and \
                all(r["status"] is not None for r in results):
            if now > next_join + 3:
                break
        for key, events in sel.select(timeout=0.05):
            kind, s = key.data
            if kind == "slow":
                try:
                    data = s.recv(4096)
                except OSError:
                    drop_slow(s, "reset")
                    continue
                if data.startswith(b"HTTP/1.0 "):
                    slow[s] = len(SLOW_HEAD)  # answered: read to its end
                    refused_slow.setdefault(data[9:12].decode(), 0)
                    refused_slow[data[9:12].decode()] += 1
                elif not data:
                    drop_slow(s, "closed")
                continue
            record = honest[s]
            if events & selectors.EVENT_WRITE and not record["sent"]:
                try:
                    s.send(b"GET / HTTP/1.1\r\nHost: x\r\nUser-Agent: honest/1.0\r\nConnection: close\r\n\r\n")
                    record["sent"] = True
                    sel.modify(s, selectors.EVENT_READ, key.data)
                except BlockingIOError:
                    pass
                except OSError as e:
                    record["status"] = "reset" if e.errno in (errno.ECONNRESET, errno.EPIPE, errno.ECONNREFUSED) else str(e)
                    finish(sel, s, honest, results)
                continue
            try:
                data = s.recv(65536)
            except OSError as e:
                if record["status"] is None:
                    record["status"] = "reset" if e.errno == errno.ECONNRESET else str(e)
                finish(sel, s, honest, results)
                continue
            if not data:
                if record["status"] is None:
                    record["status"] = "closed"
                finish(sel, s, honest, results)
                continue
            if record["status"] is None:
                record["data"] += data
                if len(record["data"]) >= 12:
                    record["status"] = record["data"][9:12].decode(errors="replace")
                    record["first"] = time.monotonic() - record["t0"]
            else:
                record["body"] += len(data)
        for s, record in list(honest.items()):
            if record["status"] is None and time.monotonic() - record["t0"] > 5:
                record["status"] = "timeout"
                finish(sel, s, honest, results)

    listening = [r for r in honest.values() if r["status"] == "200"]
    all_records = sorted(results + list(honest.values()), key=lambda r: r["n"])
    counts = {}
    for r in all_records:
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    print(f"{args.slow} slow connections from 127.0.0.1 at 1 byte/s; {args.joins} honest joins from {args.honest_from}, one a second")
    print("join  at(s)  answer  first byte(ms)  stream bytes")
    for r in all_records:
        first = f"{r['first'] * 1000:.1f}" if "first" in r else "-"
        print(f"{r['n']:4d} {r['at']:6.1f}  {r['status']:>6}  {first:>14}  {r['body']:12d}")
    print("honest answers:", ", ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
    print(f"honest listeners still receiving at the end: {sum(1 for r in listening if r['body'] > 0)}")
    print("slow connections:", ", ".join(f"{k}: {v}" for k, v in sorted(refused_slow.items())))
    bad = [r for r in all_records if r["status"] not in ("200", "503")]
    late = [r for r in all_records if r["status"] == "503" and r["n"] <= 50 and args.honest_from == "::1"]
    if bad or late:
        print(f"FAIL: {len(bad)} joins neither 200 nor 503, {len(late)} of the first 50 refused")
        sys.exit(1)
    print("every join answered 200 or 503, none reset")


def finish(sel, s, honest, results):
    results.append(honest.pop(s))
    sel.unregister(s)
    s.close()


if __name__ == "__main__":
    main()
