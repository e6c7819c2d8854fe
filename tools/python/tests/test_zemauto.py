"""The script host against the built component: every call goes through
IDispatch. Classes the module does not serve yet are skipped, with the reason."""

import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("ZEMWMA_BIN", "")
SAMPLES = os.environ.get("ZEM_SAMPLES", "")
# The registry file must be chosen before the platform library is first used.
_REGISTRY_DIR = tempfile.mkdtemp(prefix="zemauto-")
os.environ["ZEM_REGISTRY_FILE"] = os.path.join(_REGISTRY_DIR, "registry.reg")

import zemauto  # noqa: E402

FILE_ACCESS_ERROR = 0x80040303


def setUpModule():
    subprocess.run([os.path.join(BIN, "zemwma"), "register"], check=True, stdout=subprocess.DEVNULL)


def tearDownModule():
    shutil.rmtree(_REGISTRY_DIR, ignore_errors=True)


def make(prog_id):
    try:
        return zemauto.Dispatch(prog_id)
    except zemauto.ComError as error:
        raise unittest.SkipTest(f"{prog_id} is not served by the module yet ({error})")


def sample(name):
    path = os.path.join(SAMPLES, name)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"sample {name} is not there")
    return path


class AudioInfoTest(unittest.TestCase):
    def test_properties_come_through_invoke(self):
        info = make("ZemAudioFileWMA3.AudioInfo")
        self.assertEqual(info.SampleRate, 0)
        self.assertIsInstance(info.FormatString, str)
        self.assertEqual(info.Duration, 0)

    def test_a_read_only_property_refuses_assignment(self):
        info = make("ZemAudioFileWMA3.AudioInfo")
        with self.assertRaises(zemauto.ComError):
            info.SampleRate = 5

    def test_an_unknown_name_is_an_attribute_error(self):
        info = make("ZemAudioFileWMA3.AudioInfo")
        with self.assertRaises(AttributeError):
            info.NoSuchProperty


class FileTest(unittest.TestCase):
    def setUp(self):
        self.file = make("ZemAudioFileWMA3.AudioFileWMA3")

    def test_a_missing_file_raises_the_error_objects_description(self):
        with self.assertRaises(zemauto.ComError) as caught:
            self.file.OpenFile("/no/such/file.wma")
        self.assertEqual(caught.exception.hresult, FILE_ACCESS_ERROR)
        self.assertEqual(caught.exception.description, "File access error.")

    def test_open_read_seek(self):
        self.file.OpenFile(sample("mutagen-silence-1.wma"))
        self.assertEqual(self.file.Status, 1)
        info = self.file.AudioInfo
        self.assertEqual((info.SampleRate, info.Channels, info.SampleSize), (48000, 2, 16))
        frames = 4800
        array = self.file.ReadFile(frames)  # the [out] array is the call's result
        self.assertIsInstance(array, bytes)
        header = 18 + int.from_bytes(array[16:18], "little")
        self.assertEqual(len(array), header + frames * 4)
        # Origin left out: its default (3) applies, as a vtable call with 3 would.
        self.assertEqual(self.file.SeekFileToMs(1000), 1000)
        self.assertEqual(self.file.SeekFileToSample(48000), 48000)
        self.assertEqual(self.file.SeekFileToMs(1000, 3), 1000)
        self.file.VariantTypeRangeMode = 1
        self.assertEqual(self.file.VariantTypeRangeMode, 1)
        self.assertEqual(self.file.SeekFile(0), 0)
        self.file.CloseFile()
        self.assertEqual(self.file.Status, 0)

    def test_a_whole_decode_gives_what_ffmpeg_gives(self):
        self.file.OpenFile(sample("mutagen-silence-1.wma"))
        rate = self.file.AudioInfo.SampleRate
        total = 0
        while True:
            array = self.file.ReadFile(rate)
            header = 18 + int.from_bytes(array[16:18], "little")
            if len(array) == header:
                break
            total += len(array) - header
        self.assertEqual(total, 712704)  # ffmpeg -i FILE -f s16le - | wc -c

    def test_sizes_and_types_convert(self):
        self.file.OpenFile(sample("mutagen-silence-1.wma"))
        self.assertEqual(self.file.SeekFileToMs("500"), 500)  # text coerced by Invoke
        self.assertEqual(self.file.SeekFileToMs(2000.0), 2000)
        with self.assertRaises(zemauto.ComError) as caught:
            self.file.ReadFile("many")  # Size is a long: Invoke refuses the text
        self.assertEqual(caught.exception.hresult, 0x80020005)


class TagsTest(unittest.TestCase):
    def test_tags_of_a_real_file(self):
        editor = make("ZemAudioFileWMA3.AudioFileWMAInformatio")
        editor.GetAudioInformation(sample("mutagen-silence-1.wma"))
        self.assertEqual(editor.Title, "test")


class EventsTest(unittest.TestCase):
    def test_an_event_sink_connects_and_disconnects(self):
        service = make("ZemAudioFileWMA3.AudioBroadcastServiceW")
        calls = []
        with zemauto.advise(service, lambda name, *args: calls.append(name)) as connection:
            self.assertEqual(connection.cookie, 1)

    def test_the_sink_is_an_idispatch_that_calls_its_handler(self):
        import ctypes as C
        from zemauto import _ole as ole
        from zemauto._events import _Sink
        events = ole.GUID.parse("8CF08A28-7220-4DAF-84A6-C9CC94245EA0")

        class Handler:
            def __init__(self):
                self.seen = []

            def OnRequestOnLoadAudioArray(self, *args):
                self.seen.append(args)

        handler = Handler()
        sink = _Sink(handler, events, {1: "RequestOnLoadAudioArray"})
        hr, pointer = ole.query_interface(sink.pointer, events)
        self.assertEqual(hr, 0)
        self.assertEqual(ole.query_interface(sink.pointer, ole.IID_IConnectionPoint)[0], ole.E_NOINTERFACE)
        args = (ole.VARIANT * 2)()
        args[0].vt, args[0].lVal = ole.VT_I4, 7  # the last argument comes first
        args[1].vt, args[1].boolVal = ole.VT_BOOL, -1
        params = ole.DISPPARAMS(args, None, 2, 0)
        invoke = ole.method(pointer, 6, C.c_int32, C.c_int32, C.POINTER(ole.GUID), C.c_uint32, C.c_uint16,
                            C.POINTER(ole.DISPPARAMS), C.c_void_p, C.c_void_p, C.c_void_p)
        self.assertEqual(invoke(1, C.byref(ole.GUID_NULL), 0, ole.DISPATCH_METHOD, C.byref(params), None, None,
                                None), 0)
        self.assertEqual(handler.seen, [(True, 7)])
        self.assertEqual(ole.release(pointer), 0)

    def test_an_object_without_events_refuses_a_sink(self):
        info = make("ZemAudioFileWMA3.AudioInfo")
        with self.assertRaises(zemauto.ComError):
            zemauto.advise(info, lambda *args: None)


class BroadcastTest(unittest.TestCase):
    """The README's example: a WAV file broadcast through zemauto alone, heard by ffmpeg."""

    def test_the_example_broadcasts_a_wav_file_that_ffmpeg_plays(self):
        import math
        import socket
        import struct
        import sys
        import wave
        make("ZemAudioFileWMA3.AudioBroadcastServiceW")
        if not shutil.which("ffmpeg"):
            self.skipTest("ffmpeg is not installed")
        folder = tempfile.mkdtemp(prefix="zemauto-broadcast-")
        self.addCleanup(shutil.rmtree, folder, True)
        song = os.path.join(folder, "song.wav")
        with wave.open(song, "wb") as out:  # two gliding tones: no 100 ms repeats
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(44100)
            frames = bytearray()
            for i in range(44100 * 12):
                t = i / 44100
                frames += struct.pack("<hh", int(9000 * math.sin(2 * math.pi * (220 + 40 * t) * t)),
                                      int(9000 * math.sin(2 * math.pi * (330 + 25 * t) * t)))
            out.writeframes(bytes(frames))
        encoded = os.path.join(folder, "song.wma")
        subprocess.run([os.path.join(BIN, "zemwma"), "encode", song, encoded], check=True, stdout=subprocess.DEVNULL)
        reference = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", encoded, "-f", "s16le", "-"],
                                   check=True, stdout=subprocess.PIPE).stdout

        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        example = os.path.join(os.path.dirname(__file__), "..", "examples", "broadcast_wav.py")
        environment = dict(os.environ, ZEM_NET_BIND="127.0.0.1")
        host = subprocess.Popen([sys.executable, example, song, str(port), "10"], env=environment,
                                stdout=subprocess.PIPE, text=True)
        try:
            self.assertIn(f":{port}", host.stdout.readline())
            heard = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-t", "4", "-i", f"http://127.0.0.1:{port}/",
                                    "-f", "s16le", "-ac", "2", "-ar", "44100", "-"],
                                   stdout=subprocess.PIPE, timeout=60).stdout
        finally:
            host.wait(timeout=30)
            host.stdout.close()
        self.assertEqual(host.returncode, 0)
        self.assertGreater(len(heard), 3 * 44100 * 4)
        # After its first 100 ms, what ffmpeg decoded is a contiguous part of the file's decode.
        start, probe_length = 4410 * 4, 4410 * 4
        offset = reference.find(heard[start:start + probe_length])
        while offset >= 0 and offset % 4:
            offset = reference.find(heard[start:start + probe_length], offset + 1)
        self.assertGreaterEqual(offset, 0, "no 100 ms of what was heard is in the file's decode")
        length = min(len(heard) - start, len(reference) - offset)
        self.assertEqual(heard[start:start + length], reference[offset:offset + length])


if __name__ == "__main__":
    unittest.main()
