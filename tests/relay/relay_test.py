#!/usr/bin/env python3
"""The broadcast behind a relay, on loopback: zemwma broadcast as the origin and VLC as the relay
that keeps the ASF stream (its HTTP output and its framed-protocol output beside it), run as a
user other than root under a supervisor loop, as docs/relays.md describes.

    relay_test.py --zemwma build/bin/zemwma [--json FILE]

1. Reserved slots: the origin listens on 127.0.0.1 and ::1 and keeps a slot for relays from
   ::1. Direct listeners from 127.0.0.1 take every slot open to them (49) and the next gets 503;
   the relay still connects; one more direct listener gets 503.
2. 60 listeners through the relay (more than the origin's 50): 56 packet-checking clients and
   4 ffmpeg decoders (3 over HTTP, 1 over the framed protocol). Every packet-checker sees the
   ASF header first, then whole packets with send times that never go back and no gap over 3 s
   (VLC sends in bursts about a second and a half apart);
   every decoder decodes the seconds asked of it.
3. A late joiner decodes 4 s from the ASF header on.
4. The origin restarts; the relay ends with the old stream and the supervisor starts it again;
   a new joiner decodes 3 s.

Exits 77 (skipped) without cvlc or without IPv6 loopback. Every loop is bounded in time.
"""
import argparse
import json
import os
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

ASF_HEADER_GUID = bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c")
ASF_DATA_GUID = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")
FILE_PROPERTIES_GUID = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")
SKIP = 77


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def as_other_user(command):
    """VLC refuses to run as root: it runs as nobody then."""
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command


class Origin:
    def __init__(self, zemwma, port):
        self.zemwma, self.port, self.process = zemwma, port, None

    def start(self):
        self.process = subprocess.Popen(
            [self.zemwma, "broadcast", "--bind", "127.0.0.1", "--bind", "::1", "--relay", "::1", "--port",
             str(self.port), "--duration", "120"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        if not first.startswith("mmsh://"):
            raise RuntimeError("the origin did not start: " + first + self.process.stderr.read())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Relay:
    """cvlc under a supervisor loop: started again whenever it ends (--play-and-exit)."""

    def __init__(self, origin_port, http_port, mmsh_port):
        self.command = as_other_user([
            "cvlc", "-I", "dummy", "--no-stats", f"http://[::1]:{origin_port}/",
            "--sout", "#duplicate{dst=std{access=http,mux=asf,dst=127.0.0.1:%d/live.asf},"
                      "dst=std{access=mmsh,mux=asfh,dst=127.0.0.1:%d}}" % (http_port, mmsh_port),
            "--sout-keep", "--play-and-exit"])
        self.starts = 0
        self.running = True
        self.process = None
        self.thread = threading.Thread(target=self.loop, daemon=True)

    def loop(self):
        deadline = time.monotonic() + 150
        while self.running and time.monotonic() < deadline:
            self.starts += 1
            self.process = subprocess.Popen(self.command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            env=dict(os.environ, HOME="/tmp"))
            self.process.wait()
            time.sleep(0.5)

    def start(self):
        self.thread.start()

    def stop(self):
        self.running = False
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.thread.join(10)


def http_get(family, address, port, path="/"):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(5)
    s.connect((address, port))
    s.sendall(f"GET {path} HTTP/1.0\r\nHost: x\r\nUser-Agent: relay-test/1.0\r\n\r\n".encode())
    return s


def read_status(s, timeout=5.0):
    s.settimeout(timeout)
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < 4096:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError as e:
        return f"error {e}", b""
    if not data.startswith(b"HTTP/"):
        return "none", b""
    head, _, rest = data.partition(b"\r\n\r\n")
    return head[9:12].decode(), rest


class PacketChecker:
    """Reads an ASF stream over HTTP: the header first, then packets of the header's size with
    send times that never go back; notes the longest wait between packets."""

    def __init__(self, port, path):
        self.sock = http_get(socket.AF_INET, "127.0.0.1", port, path)
        self.sock.setblocking(False)
        self.buffer = b""
        self.head_seen = False
        self.packet_size = 0
        self.packets = 0
        self.last_send = -1
        self.faults = []
        self.longest_gap = 0.0
        self.last_packet_at = None
        self.started = time.monotonic()
        self.first_byte = None
        self.ended = False

    def feed(self, data):
        now = time.monotonic()
        if self.first_byte is None:
            self.first_byte = now - self.started
        self.buffer += data
        if not self.head_seen:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            if not self.buffer.startswith(b"HTTP/1.") or self.buffer[9:12] != b"200":
                self.faults.append("answer " + self.buffer[:12].decode(errors="replace"))
                self.ended = True
                return
            self.buffer = self.buffer[end + 4:]
            self.head_seen = True
        if not self.packet_size:
            if len(self.buffer) < 30:
                return
            if self.buffer[:16] != ASF_HEADER_GUID:
                self.faults.append("the stream does not begin with the ASF header")
                self.ended = True
                return
            header_size = struct.unpack_from("<Q", self.buffer, 16)[0]
            if len(self.buffer) < header_size + 50:
                return
            offset, count = 30, struct.unpack_from("<I", self.buffer, 24)[0]
            for _ in range(count):
                guid, size = self.buffer[offset:offset + 16], struct.unpack_from("<Q", self.buffer, offset + 16)[0]
                if guid == FILE_PROPERTIES_GUID:
                    self.packet_size = struct.unpack_from("<I", self.buffer, offset + 24 + 68)[0]
                offset += size
            if self.buffer[header_size:header_size + 16] != ASF_DATA_GUID or not self.packet_size:
                self.faults.append("no data object or packet size after the header")
                self.ended = True
                return
            self.buffer = self.buffer[header_size + 50:]
        while len(self.buffer) >= self.packet_size:
            packet, self.buffer = self.buffer[:self.packet_size], self.buffer[self.packet_size:]
            send = send_time(packet)
            if send is None:
                self.faults.append(f"packet {self.packets} is not an ASF data packet")
                self.ended = True
                return
            if send < self.last_send:
                self.faults.append(f"send time went back from {self.last_send} to {send} ms")
            self.last_send = send
            if self.last_packet_at is not None:
                self.longest_gap = max(self.longest_gap, now - self.last_packet_at)
            self.last_packet_at = now
            self.packets += 1


def send_time(packet):
    if len(packet) < 12 or packet[0] != 0x82:
        return None
    flags = packet[3]
    sizes = {0: 0, 1: 1, 2: 2, 3: 4}
    offset = 5 + sizes[(flags >> 5) & 3] + sizes[(flags >> 1) & 3] + sizes[(flags >> 3) & 3]
    return struct.unpack_from("<I", packet, offset)[0]


def ffmpeg_decode(url, seconds, log):
    return subprocess.Popen(["timeout", str(seconds + 20), "ffmpeg", "-nostdin", "-v", "error", "-t", str(seconds), "-i", url,
                             "-f", "s16le", "-ac", "2", "-ar", "44100", "-"],
                            stdout=subprocess.PIPE, stderr=log)


def decoded_seconds(process):
    pcm, _ = process.communicate(timeout=60)
    frames = len(pcm) // 4
    samples = struct.unpack(f"<{frames * 2}h", pcm[:frames * 4]) if frames else ()
    loud = sum(1 for v in samples[::97] if abs(v) > 1000)
    return frames / 44100.0, loud


def wait_for_relay(port, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            s = http_get(socket.AF_INET, "127.0.0.1", port, "/live.asf")
            status, rest = read_status(s, 2)
            data = rest
            s.settimeout(2)
            while status == "200" and len(data) < 16:
                more = s.recv(4096)
                if not more:
                    break
                data += more
            s.close()
            if status == "200" and data[:16] == ASF_HEADER_GUID:
                return True
        except OSError:
            pass
        time.sleep(0.3)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zemwma", required=True)
    parser.add_argument("--json")
    args = parser.parse_args()
    if not shutil.which("cvlc"):
        print("SKIP: cvlc is not installed (scripts/setup.sh installs vlc-bin and vlc-plugin-base)")
        return SKIP
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
    except OSError:
        print("SKIP: no IPv6 loopback here (the relay connects from ::1)")
        return SKIP

    origin_port, http_port, mmsh_port = free_port(), free_port(), free_port()
    origin = Origin(args.zemwma, origin_port)
    relay = Relay(origin_port, http_port, mmsh_port)
    figures, failures = {}, []
    log = open(os.devnull, "wb")
    try:
        origin.start()
        # 1. Direct listeners take the slots open to them; the relay still gets its slot.
        direct, answers = [], {}
        for _ in range(50):
            s = http_get(socket.AF_INET, "127.0.0.1", origin_port)
            status, _ = read_status(s)
            answers[status] = answers.get(status, 0) + 1
            direct.append(s)
        relay.start()
        relay_up = wait_for_relay(http_port, 20)
        extra = http_get(socket.AF_INET, "127.0.0.1", origin_port)
        extra_status, _ = read_status(extra)
        figures["direct listeners"] = answers
        figures["relay connected with the direct listeners in"] = relay_up
        figures["one more direct listener"] = extra_status
        if answers != {"200": 49, "503": 1}:
            failures.append(f"direct listeners: {answers}, expected 49 taken and 1 refused with 503")
        if not relay_up:
            failures.append("the relay did not connect while the direct listeners held their slots")
            return 1
        if extra_status != "503":
            failures.append(f"one more direct listener got {extra_status}, not 503")
        for s in direct + [extra]:
            s.close()

        # 2. 60 listeners through the relay.
        sel = selectors.DefaultSelector()
        checkers = []
        for _ in range(56):
            checker = PacketChecker(http_port, "/live.asf")
            sel.register(checker.sock, selectors.EVENT_READ, checker)
            checkers.append(checker)
        decoders = [ffmpeg_decode(f"http://127.0.0.1:{http_port}/live.asf", 8, log) for _ in range(3)]
        decoders.append(ffmpeg_decode(f"mmsh://127.0.0.1:{mmsh_port}/", 8, log))
        start = time.monotonic()
        late = None
        while time.monotonic() - start < 10:
            if late is None and time.monotonic() - start >= 5:
                late = ffmpeg_decode(f"http://127.0.0.1:{http_port}/live.asf", 4, log)  # 3. a late joiner
            for key, _ in sel.select(timeout=0.1):
                checker = key.data
                try:
                    data = checker.sock.recv(65536)
                except BlockingIOError:
                    continue
                except OSError as e:
                    data = b""
                    checker.faults.append(f"read failed: {e}")
                if not data:
                    checker.ended = True
                    sel.unregister(checker.sock)
                    continue
                checker.feed(data)
        clean = [c for c in checkers if c.head_seen and c.packet_size and not c.faults and not c.ended and c.packets > 0]
        figures["packet checkers clean"] = f"{len(clean)} of {len(checkers)}"
        figures["packets per checker (min)"] = min(c.packets for c in checkers)
        figures["longest gap between packets (s)"] = round(max(c.longest_gap for c in checkers), 3)
        first_bytes = sorted(c.first_byte for c in checkers if c.first_byte is not None)
        if first_bytes:
            figures["first byte p50/p99 (ms)"] = [round(first_bytes[len(first_bytes) // 2] * 1000, 1),
                                                  round(first_bytes[min(len(first_bytes) - 1, int(len(first_bytes) * 0.99))] * 1000, 1)]
        for c in checkers:
            if c.faults or c.ended or not c.packets:
                failures.append(f"packet checker: {c.faults or ['ended early']} after {c.packets} packets")
                break
        if figures["longest gap between packets (s)"] > 3.0:
            failures.append(f"a gap of {figures['longest gap between packets (s)']} s between packets")
        for c in checkers:
            sel.unregister(c.sock) if not c.ended else None
            c.sock.close()
        heard = [decoded_seconds(d) for d in decoders]
        figures["decoders (s decoded)"] = [round(h[0], 2) for h in heard]
        for seconds, loud in heard:
            if seconds < 7.5 or loud == 0:
                failures.append(f"a decoder through the relay decoded {seconds:.2f} s (loud samples {loud}) of 8")
        late_seconds, late_loud = decoded_seconds(late)
        figures["late joiner (s decoded of 4)"] = round(late_seconds, 2)
        if late_seconds < 3.5 or late_loud == 0:
            failures.append(f"the late joiner decoded {late_seconds:.2f} s of 4")

        # 4. The origin restarts: the relay ends with it and its supervisor starts it again.
        starts_before = relay.starts
        origin.stop()
        origin.start()
        restart_at = time.monotonic()
        deadline = restart_at + 30
        while relay.starts == starts_before and time.monotonic() < deadline:
            time.sleep(0.2)
        relay_back = wait_for_relay(http_port, max(1, deadline - time.monotonic()))
        figures["relay back after the origin restarted (s)"] = round(time.monotonic() - restart_at, 1) if relay_back else None
        if not relay_back:
            failures.append("the relay did not come back after the origin restarted")
        else:
            again = ffmpeg_decode(f"http://127.0.0.1:{http_port}/live.asf", 3, log)
            again_seconds, again_loud = decoded_seconds(again)
            figures["new joiner after the restart (s decoded of 3)"] = round(again_seconds, 2)
            if again_seconds < 2.5 or again_loud == 0:
                failures.append(f"the joiner after the restart decoded {again_seconds:.2f} s of 3")
    finally:
        relay.stop()
        origin.stop()
        log.close()
        for key, value in figures.items():
            print(f"{key}: {value}")
        if args.json:
            with open(args.json, "w") as out:
                json.dump(figures, out, indent=1)
        for failure in failures:
            print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
