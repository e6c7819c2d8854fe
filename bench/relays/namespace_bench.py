#!/usr/bin/env python3
"""A thousand listeners through three VLC relays, across network namespaces on this machine.

    sudo python3 bench/relays/namespace_bench.py --zemwma build/bin/zemwma [--listeners 1000] [--seconds 60]

Namespaces of its own (zr-hub with a bridge, zr-origin, zr-relay1..3, zr-listen1..2) on
10.77.0.0/24, linked to the bridge by veth pairs; nothing of the host's own network is touched and
everything is removed at the end. zemwma broadcast runs in zr-origin with the three relays given to
--relay; each relay host runs VLC (as nobody, under a supervisor loop, ASF kept over HTTP). The
listener hosts run the listeners, spread round robin over the relays: packet-checking clients and
20 ffmpeg decoders (on relays 2 and 3). Each packet-checker reads the ASF header first, then whole
packets whose send times never go back, and notes the longest wait between two packets; when its
relay goes away it reconnects to the next relay and resumes from that relay's header.

At a third of the run relay 1 is killed (its supervisor stopped too): its listeners move to the
others. Prints the continuity (gaps over 1 s apart from the move), first-byte latency p50/p99, the
moved listeners' time to resume, and the CPU time and resident memory of the origin and each relay.
Every loop is bounded: the run ends by itself after --seconds plus at most 40 s.
"""
import argparse
import json
import os
import resource
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "relay"))
from relay_test import ASF_DATA_GUID, ASF_HEADER_GUID, FILE_PROPERTIES_GUID, send_time  # noqa: E402

NET = "10.77.0"
ORIGIN = f"{NET}.1"
RELAYS = [f"{NET}.11", f"{NET}.12", f"{NET}.13"]
LISTENER_HOSTS = [f"{NET}.21", f"{NET}.22"]
HUB = "zr-hub"


def sh(*command, check=True):
    return subprocess.run(command, check=check, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def netns(name, *command):
    return ["ip", "netns", "exec", name, *command]


def make_namespaces():
    hosts = [("zr-origin", ORIGIN)] + [(f"zr-relay{i + 1}", a) for i, a in enumerate(RELAYS)] + \
            [(f"zr-listen{i + 1}", a) for i, a in enumerate(LISTENER_HOSTS)]
    remove_namespaces(hosts)
    sh("ip", "netns", "add", HUB)
    sh(*netns(HUB, "ip", "link", "add", "br0", "type", "bridge"))
    sh(*netns(HUB, "ip", "link", "set", "br0", "up"))
    for index, (name, address) in enumerate(hosts):
        sh("ip", "netns", "add", name)
        # Both ends are made inside the hub, then one is moved: the host's own namespace is never touched.
        sh(*netns(HUB, "ip", "link", "add", f"h{index}", "type", "veth", "peer", "name", f"p{index}"))
        sh(*netns(HUB, "ip", "link", "set", f"p{index}", "netns", name))
        sh(*netns(HUB, "ip", "link", "set", f"h{index}", "master", "br0"))
        sh(*netns(HUB, "ip", "link", "set", f"h{index}", "up"))
        sh(*netns(name, "ip", "addr", "add", f"{address}/24", "dev", f"p{index}"))
        sh(*netns(name, "ip", "link", "set", f"p{index}", "up"))
        sh(*netns(name, "ip", "link", "set", "lo", "up"))
    return hosts


def remove_namespaces(hosts):
    for name, _ in hosts + [(HUB, None)]:
        sh("ip", "netns", "del", name, check=False)


def cpu_and_memory(pid):
    """CPU seconds so far and resident memory in MB of a process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        cpu = (int(fields[11]) + int(fields[12])) / ticks
        with open(f"/proc/{pid}/status") as f:
            rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024
        return cpu, rss
    except (OSError, StopIteration, IndexError):
        return None, None


def descendant_pids(pid):
    """The process and its children (ip netns exec and setpriv replace themselves; VLC is the last)."""
    out = [pid]
    try:
        for child in open(f"/proc/{pid}/task/{pid}/children").read().split():
            out += descendant_pids(int(child))
    except OSError:
        pass
    return out


class Supervised:
    """VLC on a relay host, started again whenever it ends, until stopped."""

    def __init__(self, host, address, port):
        self.command = netns(host, "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                             "cvlc", "-I", "dummy", "--no-stats", f"http://{ORIGIN}:8080/",
                             "--sout", f"#std{{access=http,mux=asf,dst={address}:{port}/live.asf}}",
                             "--sout-keep", "--network-caching=100", "--sout-mux-caching=20", "--play-and-exit")
        self.running = True
        self.process = None
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.deadline = time.monotonic() + 600

    def loop(self):
        while self.running and time.monotonic() < self.deadline:
            self.process = subprocess.Popen(self.command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            env=dict(os.environ, HOME="/tmp"))
            self.process.wait()
            time.sleep(0.5)

    def vlc_pid(self):
        if not self.process or self.process.poll() is not None:
            return None
        return descendant_pids(self.process.pid)[-1]

    def stop(self):
        self.running = False
        if self.process and self.process.poll() is None:
            for pid in reversed(descendant_pids(self.process.pid)):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        self.thread.join(10)


# ---- the listener host's side -----------------------------------------------------------------

class Listener:
    def __init__(self, relays, first, port):
        self.relays, self.index, self.port = relays, first, port
        self.started = time.monotonic()
        self.first_byte = None
        self.faults = []
        self.longest_gap = 0.0
        self.steady_gap = 0.0  # the longest from 2 s after a connection's first packet on
        self.steady_gap_at = None
        self.moved_after = None  # seconds from losing the relay to the next packet
        self.lost_at = None
        self.packets = 0
        self.moves = 0
        self.connect()

    def connect(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setblocking(False)
        try:
            self.sock.connect((self.relays[self.index], self.port))
        except BlockingIOError:
            pass
        self.request_sent = False
        self.buffer = b""
        self.head = False
        self.packet_size = 0
        self.last_send = -1
        self.last_packet_at = None
        self.first_packet_at = None
        self.connected_at = time.monotonic()

    def lost(self, sel):
        sel.unregister(self.sock)
        self.sock.close()
        if self.lost_at is None:
            self.lost_at = time.monotonic()
        self.moves += 1
        self.index = (self.index + 1) % len(self.relays)
        self.connect()
        sel.register(self.sock, selectors.EVENT_WRITE, self)

    def feed(self, data):
        now = time.monotonic()
        if self.first_byte is None:
            self.first_byte = now - self.started
        self.buffer += data
        if not self.head:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return True
            if self.buffer[9:12] != b"200":
                return False
            self.buffer, self.head = self.buffer[end + 4:], True
        if not self.packet_size:
            if len(self.buffer) < 30:
                return True
            if self.buffer[:16] != ASF_HEADER_GUID:
                self.faults.append("no ASF header first")
                return False
            size = struct.unpack_from("<Q", self.buffer, 16)[0]
            if len(self.buffer) < size + 50:
                return True
            offset, count = 30, struct.unpack_from("<I", self.buffer, 24)[0]
            for _ in range(count):
                guid, length = self.buffer[offset:offset + 16], struct.unpack_from("<Q", self.buffer, offset + 16)[0]
                if guid == FILE_PROPERTIES_GUID:
                    self.packet_size = struct.unpack_from("<I", self.buffer, offset + 24 + 68)[0]
                offset += length
            if self.buffer[size:size + 16] != ASF_DATA_GUID or not self.packet_size:
                self.faults.append("no data object after the header")
                return False
            self.buffer = self.buffer[size + 50:]
        while len(self.buffer) >= self.packet_size:
            packet, self.buffer = self.buffer[:self.packet_size], self.buffer[self.packet_size:]
            send = send_time(packet)
            if send is None:
                self.faults.append("not a data packet")
                return False
            if send < self.last_send:
                self.faults.append(f"send time back from {self.last_send} to {send}")
            self.last_send = send
            if self.first_packet_at is None:
                self.first_packet_at = now
            if self.last_packet_at is not None:
                self.longest_gap = max(self.longest_gap, now - self.last_packet_at)
                if now - self.first_packet_at > 2 and now - self.last_packet_at > self.steady_gap:
                    self.steady_gap = now - self.last_packet_at
                    self.steady_gap_at = time.time()  # wall clock: the orchestrator compares it with the kill
            elif self.lost_at is not None and self.moved_after is None:
                self.moved_after = now - self.lost_at
            self.last_packet_at = now
            self.packets += 1
        return True


def run_listeners(relays, port, count, first, seconds, decoders):
    resource.setrlimit(resource.RLIMIT_NOFILE, (8192, 8192))
    sel = selectors.DefaultSelector()
    listeners = []
    for n in range(count):
        listener = Listener(relays, (first + n) % len(relays), port)
        sel.register(listener.sock, selectors.EVENT_WRITE, listener)
        listeners.append(listener)
        if n % 50 == 49:
            time.sleep(0.05)  # joins spread over a second or so, as an audience arrives
    decoding = [subprocess.Popen(["timeout", str(seconds + 15), "ffmpeg", "-nostdin", "-v", "error", "-t", str(seconds - 5),
                                  "-i", f"http://{relays[1 + n % 2]}:{port}/live.asf", "-f", "s16le", "-"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) for n in range(decoders)]
    readers = [threading.Thread(target=lambda p=p: setattr(p, "pcm_bytes", len(p.communicate()[0])), daemon=True)
               for p in decoding]
    for r in readers:
        r.start()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for key, events in sel.select(timeout=0.1):
            listener = key.data
            if events & selectors.EVENT_WRITE:
                if listener.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    listener.lost(sel)  # refused: the next relay
                    continue
                try:
                    listener.sock.send(b"GET /live.asf HTTP/1.0\r\nHost: relay\r\nUser-Agent: bench/1.0\r\n\r\n")
                    if listener.first_byte is None:
                        listener.started = time.monotonic()  # first byte: from the request sent
                except OSError:
                    listener.lost(sel)
                    continue
                sel.modify(listener.sock, selectors.EVENT_READ, listener)
                continue
            try:
                data = listener.sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data or not listener.feed(data):
                listener.lost(sel)
    for r in readers:
        r.join(30)
    return {
        "listeners": [{"first_byte": l.first_byte, "gap": l.longest_gap, "steady_gap": l.steady_gap, "steady_gap_at": l.steady_gap_at, "faults": l.faults, "packets": l.packets,
                       "moved_after": l.moved_after, "moves": l.moves, "relay": l.index} for l in listeners],
        "decoded_seconds": [getattr(p, "pcm_bytes", 0) / 176400 for p in decoding],
    }


# ---- the orchestration -------------------------------------------------------------------------

def percentile(values, fraction):
    values = sorted(v for v in values if v is not None)
    return values[min(len(values) - 1, int(len(values) * fraction))] if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zemwma")
    parser.add_argument("--listeners", type=int, default=1000)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--client", nargs=4, metavar=("COUNT", "FIRST", "SECONDS", "DECODERS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.client:
        count, first, seconds, decoders = (int(v) for v in args.client)
        json.dump(run_listeners(RELAYS, 8081, count, first, seconds, decoders), sys.stdout)
        return 0
    if os.geteuid() != 0 or not shutil.which("ip") or not shutil.which("cvlc"):
        print("needs root (for the namespaces), iproute2 and cvlc")
        return 2
    zemwma = os.path.abspath(args.zemwma)
    hosts = make_namespaces()
    origin = relays = None
    try:
        origin = subprocess.Popen(netns("zr-origin", zemwma, "broadcast", "--bind", ORIGIN, "--port", "8080",
                                        *sum((["--relay", r] for r in RELAYS), []), "--duration", str(args.seconds + 60)),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        print("origin:", origin.stdout.readline().strip())
        relays = [Supervised(f"zr-relay{i + 1}", a, 8081) for i, a in enumerate(RELAYS)]
        for r in relays:
            r.thread.start()
        time.sleep(4)  # the relays join the origin and fill their buffers
        origin_pid = descendant_pids(origin.pid)[-1]
        before = {"origin": cpu_and_memory(origin_pid)}
        for i, r in enumerate(relays):
            before[f"relay{i + 1}"] = cpu_and_memory(r.vlc_pid())
        half = args.listeners // 2
        me = os.path.abspath(__file__)
        clients = [subprocess.Popen(netns(f"zr-listen{i + 1}", sys.executable, me, "--client", str(n), str(i), str(args.seconds),
                                          "10"), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                   for i, n in enumerate([half, args.listeners - half])]
        started = time.monotonic()
        time.sleep(args.seconds / 3)
        killed_vlc = relays[0].vlc_pid()
        kill_usage = cpu_and_memory(killed_vlc)
        killed_wall = time.time()
        relays[0].stop()  # relay 1 is killed and stays away
        killed_at = time.monotonic() - started
        print(f"relay 1 killed at {killed_at:.1f} s")
        time.sleep(max(0, args.seconds - (time.monotonic() - started) - 3))
        after = {"origin": cpu_and_memory(origin_pid)}
        for i, r in enumerate(relays[1:], start=2):
            after[f"relay{i}"] = cpu_and_memory(r.vlc_pid())
        after["relay1"] = kill_usage
        results = []
        for c in clients:
            out, err = c.communicate(timeout=args.seconds + 40)
            if c.returncode != 0:
                print("listener host failed:", err[-2000:])
                return 1
            results.append(json.loads(out))
        listeners = [l for r in results for l in r["listeners"]]
        decoded = [d for r in results for d in r["decoded_seconds"]]
        clean = [l for l in listeners if not l["faults"] and l["packets"] > 0]
        moved = [l for l in listeners if l["moves"] > 0]
        stayed = [l for l in listeners if l["moves"] == 0]
        span = args.seconds
        print(f"\n{len(listeners)} packet-checking listeners + {len(decoded)} ffmpeg decoders over 3 relays, {span} s")
        print(f"clean (ASF header first, whole packets, send times rising): {len(clean)} of {len(listeners)}")
        print(f"listeners that never moved: {len(stayed)}; largest gap among them {max((l['gap'] for l in stayed), default=0):.2f} s; "
              f"with a gap over 1 s: {sum(1 for l in stayed if l['gap'] > 1.0)}; from 2 s after joining on: largest "
              f"{max((l['steady_gap'] for l in listeners), default=0):.2f} s, over 1 s: {sum(1 for l in listeners if l['steady_gap'] > 1.0)}")
        apart = [l for l in listeners if l["steady_gap"] > 1.0 and l["steady_gap_at"] is not None
                 and abs(l["steady_gap_at"] - killed_wall) > 3]
        near = [l for l in listeners if l["steady_gap"] > 1.0 and l not in apart]
        print(f"gaps over 1 s within 3 s of the kill: {len(near)}; elsewhere: {len(apart)}"
              + (f" (largest {max(l['steady_gap'] for l in apart):.2f} s)" if apart else ""))
        print(f"first byte p50 {percentile([l['first_byte'] for l in listeners], 0.5) * 1000:.1f} ms, "
              f"p99 {percentile([l['first_byte'] for l in listeners], 0.99) * 1000:.1f} ms")
        if moved:
            print(f"moved from the killed relay: {len(moved)}; packets again after p50 "
                  f"{percentile([l['moved_after'] for l in moved], 0.5):.2f} s, p99 {percentile([l['moved_after'] for l in moved], 0.99):.2f} s; "
                  f"largest gap after the move {max(l['gap'] for l in moved):.2f} s; resumed: {sum(1 for l in moved if l['moved_after'] is not None)}")
        print(f"ffmpeg decoders (relays 2, 3): {', '.join(f'{d:.1f}' for d in decoded)} s of {span - 5}")
        print("\ntier      CPU s (share of a core)   RSS MB")
        for name in ["origin", "relay1", "relay2", "relay3"]:
            b, a = before.get(name, (None, None)), after.get(name, (None, None))
            if b[0] is None or a[0] is None:
                print(f"{name:8}  -")
                continue
            length = killed_at if name == "relay1" else span - 3
            print(f"{name:8}  {a[0] - b[0]:6.2f} ({100 * (a[0] - b[0]) / length:4.1f} %)            {a[1]:6.1f}"
                  + ("   (until killed)" if name == "relay1" else ""))
        faults = [f for l in listeners for f in l["faults"]][:5]
        if faults:
            print("faults seen:", faults)
    finally:
        if relays:
            for r in relays:
                r.stop()
        if origin and origin.poll() is None:
            origin.send_signal(signal.SIGINT)
            try:
                origin.wait(10)
            except subprocess.TimeoutExpired:
                origin.kill()
        remove_namespaces(hosts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
