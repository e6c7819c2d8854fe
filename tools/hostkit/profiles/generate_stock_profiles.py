#!/usr/bin/env python3
"""Writes the stock profiles file and the encoder's default capability table.

The wave format of a compressed stream (block align, bytes per second, codec
data) is whatever the encoder decides, so it is not computed here: every entry
is learned by encoding a short tone with ffmpeg's wmav1/wmav2 encoders (the
same libavcodec encoders the writer uses) and reading the WAVEFORMATEX back
out of the ASF stream properties that ffmpeg wrote.

    generate_stock_profiles.py           rewrite both outputs
    generate_stock_profiles.py --check   exit 1 if the committed outputs differ
                                         from what the installed libavcodec gives
"""

import argparse
import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path
from xml.sax.saxutils import quoteattr

ROOT = Path(__file__).resolve().parents[3]
STOCK_FILE = ROOT / "tools/hostkit/profiles/stock.prxs"
TABLE_FILE = ROOT / "platform/wmf/profile/src/default_capability_table.inc"

WMA1, WMA2, PCM, LOSSLESS = 0x0160, 0x0161, 0x0001, 0x0163
ENCODER_OF_TAG = {WMA1: "wmav1", WMA2: "wmav2"}
CODEC_NAME = {WMA1: "Windows Media Audio 1", WMA2: "Windows Media Audio 2", PCM: "PCM",
              LOSSLESS: "Windows Media Audio 9 Lossless"}
# WMA 9 Lossless is encoded by the codec module's own encoder, whose stream format is fixed
# by rule (see lossless_encoder.cpp and encoder_capability.cpp): no probing.
STOCK_LOSSLESS = [(44100, 2, 16), (48000, 2, 24)]
LOSSLESS_DECODE_FLAGS = 0x01A1
LOSSLESS_PACKET_BYTES = 13375
LOSSLESS_MASK = {1: 0x4, 2: 0x3, 6: 0x3F}

# Grid of the default capability table. libavcodec refuses rates above 48 kHz,
# more than two channels and bit rates below 24 kbps for both encoders.
TABLE_RATES = [8000, 11025, 16000, 22050, 32000, 44100, 48000]
TABLE_CHANNELS = [1, 2]
TABLE_KBPS = [24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 256, 320]

STOCK_WMA2_RATES = [44100, 48000, 32000, 22050]
STOCK_WMA2_KBPS = [32, 40, 48, 64, 80, 96, 128, 160, 192]
DEFAULT = (WMA2, 44100, 2, 128)

PROFILE_VERSION = 0x00090000
MAJOR_AUDIO = "{73647561-0000-0010-8000-00AA00389B71}"
BUFFER_WINDOW_MS = 3000
LANGUAGE = "en-us"

STREAM_PROPERTIES_GUID = bytes.fromhex("9107DCB7B7A9CF118EE600C00C205365")
STREAM_PROPERTIES_TYPE_DATA_OFFSET = 78  # object header 24 + fixed fields 54


def subtype_of(tag):
    return "{%08X-0000-0010-8000-00AA00389B71}" % tag


def read_wave_format(asf_bytes):
    at = asf_bytes.find(STREAM_PROPERTIES_GUID)
    if at < 0:
        raise RuntimeError("ffmpeg wrote no stream properties object")
    base = at + STREAM_PROPERTIES_TYPE_DATA_OFFSET
    tag, channels, rate, avg, align, bits, extra = struct.unpack_from("<HHIIHHH", asf_bytes, base)
    codec_data = asf_bytes[base + 18: base + 18 + extra]
    return dict(tag=tag, channels=channels, rate=rate, avg=avg, align=align, bits=bits,
                codec_data=codec_data.hex().upper())


def probe(tag, rate, channels, kbps):
    """Wave format libavcodec writes for these settings, or None if it refuses them."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "probe.wma")
        run = subprocess.run(
            ["ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
             "-i", "sine=frequency=1000:duration=0.5", "-ar", str(rate), "-ac", str(channels),
             "-c:a", ENCODER_OF_TAG[tag], "-b:a", str(kbps * 1000), out],
            capture_output=True, text=True)
        if run.returncode != 0:
            return None
        wf = read_wave_format(Path(out).read_bytes())
    if (wf["tag"], wf["rate"], wf["channels"]) != (tag, rate, channels):
        raise RuntimeError(f"ffmpeg wrote {wf} for {hex(tag)} {rate} Hz {channels} ch")
    return wf


def probe_all(settings):
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        return dict(zip(settings, pool.map(lambda s: probe(*s), settings)))


def channel_word(channels):
    return {1: "mono", 2: "stereo"}.get(channels, f"{channels} channels")


def profile_xml(tag, rate, channels, kbps, wf, indent):
    if tag == LOSSLESS:
        name = f"Lossless {rate // 1000} kHz, {wf['bits']} bit, {channel_word(channels)}"
        description = (f"{CODEC_NAME[tag]}, variable bit rate, {rate} Hz, {channels} channels, "
                       f"{wf['bits']} bits per sample")
        bitrate = wf["avg"] * 8
        temporal = 0
    elif tag == PCM:
        name = f"PCM {rate // 1000} kHz, {wf['bits']} bit, {channel_word(channels)}"
        description = f"Uncompressed PCM, {rate} Hz, {channels} channels, {wf['bits']} bits per sample"
        bitrate = wf["avg"] * 8
        temporal = 0
    else:
        name = f"{CODEC_NAME[tag]} {kbps} kbps, {rate // 1000} kHz, {channel_word(channels)} CBR"
        description = (f"{CODEC_NAME[tag]}, constant bit rate {kbps * 1000} bit/s, "
                       f"{rate} Hz, {channels} channels")
        bitrate = kbps * 1000
        temporal = 0
    pad = " " * indent
    return (
        f'{pad}<profile version="{PROFILE_VERSION}" storageformat="1" name={quoteattr(name)} '
        f'description={quoteattr(description)}>\n'
        f'{pad}  <streamconfig majortype="{MAJOR_AUDIO}" streamnumber="1" streamname="Audio Stream" '
        f'inputname="Audio" bitrate="{bitrate}" bufferwindow="{BUFFER_WINDOW_MS}" reliabletransport="0" '
        f'decodercomplexity="" rfc1766langid="{LANGUAGE}">\n'
        f'{pad}    <wmmediatype subtype="{subtype_of(tag)}" bfixedsizesamples="1" '
        f'btemporalcompression="{temporal}" lsamplesize="{wf["align"]}">\n'
        f'{pad}      <waveformatex wFormatTag="{tag}" nChannels="{channels}" nSamplesPerSec="{rate}" '
        f'nAvgBytesPerSec="{wf["avg"]}" nBlockAlign="{wf["align"]}" wBitsPerSample="{wf["bits"]}" '
        f'codecdata="{wf["codec_data"]}"/>\n'
        f'{pad}    </wmmediatype>\n'
        f'{pad}  </streamconfig>\n'
        f'{pad}</profile>\n')


def stock_settings():
    wma2 = [(WMA2, rate, channels, kbps)
            for rate in STOCK_WMA2_RATES for channels in (2, 1) for kbps in STOCK_WMA2_KBPS]
    wma2.remove(DEFAULT)
    return [DEFAULT] + wma2 + [(WMA1, 44100, 2, 64)]


def pcm_format(rate, channels, bits):
    align = channels * bits // 8
    return dict(tag=PCM, channels=channels, rate=rate, avg=rate * align, align=align, bits=bits, codec_data="")


def lossless_format(rate, channels, bits):
    avg = rate * channels * bits // 8 * 144000 // 176400
    mask = LOSSLESS_MASK[channels]
    codec_data = struct.pack("<HI8xHH", bits, mask, LOSSLESS_DECODE_FLAGS, 0)
    return dict(tag=LOSSLESS, channels=channels, rate=rate, avg=avg, align=LOSSLESS_PACKET_BYTES, bits=bits,
                codec_data=codec_data.hex().upper())


def render_stock(formats):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             "<!-- Stock output profiles, written by generate_stock_profiles.py; do not edit by hand.\n"
             "     Each profile child is a complete PRX profile. The first one is the default. -->\n",
             "<profiles>\n"]
    for setting in stock_settings():
        wf = formats[setting]
        if wf is None:
            continue  # the codec does not allow it: not offered
        parts.append(profile_xml(*setting, wf, 2))
    for rate, channels, bits in STOCK_LOSSLESS:
        parts.append(profile_xml(LOSSLESS, rate, channels, 0, lossless_format(rate, channels, bits), 2))
    parts.append(profile_xml(PCM, 44100, 2, 0, pcm_format(44100, 2, 16), 2))
    parts.append("</profiles>\n")
    return "".join(parts)


def render_table(formats):
    codec_data = {}
    rows = []
    for (tag, rate, channels, kbps), wf in sorted(formats.items()):
        if wf is None:
            continue
        if wf["bits"] != 16:
            raise RuntimeError(f"unexpected bits per sample {wf['bits']} for {tag:#x}")
        if codec_data.setdefault(tag, wf["codec_data"]) != wf["codec_data"]:
            raise RuntimeError(f"codec data of {tag:#x} varies with settings; the table cannot hold it")
        rows.append(f"    {{0x{tag:04X}, {rate}, {channels}, {kbps * 1000}, {wf['align']}, {wf['avg']}}},\n")
    def byte_list(hex_text):
        return ", ".join(f"0x{hex_text[i:i + 2]}" for i in range(0, len(hex_text), 2))
    return ("// Written by tools/hostkit/profiles/generate_stock_profiles.py from what libavcodec's\n"
            "// wmav1/wmav2 encoders accept and write; do not edit by hand.\n"
            "// Rows: format tag, sample rate, channels, bit rate, block align, bytes per second.\n"
            f"constexpr uint8_t kWma1CodecData[] = {{{byte_list(codec_data[WMA1])}}};\n"
            f"constexpr uint8_t kWma2CodecData[] = {{{byte_list(codec_data[WMA2])}}};\n"
            "constexpr CapabilityRow kWmaRows[] = {\n" + "".join(rows) + "};\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare with the committed files instead of writing")
    args = parser.parse_args()

    table_settings = [(tag, rate, channels, kbps) for tag in (WMA1, WMA2)
                      for rate in TABLE_RATES for channels in TABLE_CHANNELS for kbps in TABLE_KBPS]
    wanted = sorted(set(table_settings) | set(stock_settings()))
    formats = probe_all(wanted)
    outputs = {STOCK_FILE: render_stock(formats),
               TABLE_FILE: render_table({s: formats[s] for s in table_settings})}

    if args.check:
        stale = [path for path, text in outputs.items()
                 if not path.exists() or path.read_text(encoding="utf-8") != text]
        for path in stale:
            print(f"{path.relative_to(ROOT)} differs from what the installed encoders write", file=sys.stderr)
        return 1 if stale else 0
    for path, text in outputs.items():
        path.write_text(text, encoding="utf-8")
        print(f"wrote {path.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
