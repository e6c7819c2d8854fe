"""cmake --install into a fresh prefix, then the installed programs used from another folder
with a private HOME and no setting of ours: zemwma's jobs, its manual and completions, the
registry it keeps, and zemauto finding the installed libraries by itself."""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

BUILD = os.environ["ZEM_BUILD_DIR"]
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "python")
# Debian's interpreter, whose setuptools and wheel a venv with the system's packages uses offline.
SYSTEM_PYTHON = "/usr/bin/python3"


def readme_python_examples():
    """The python blocks of the README's Python section, verbatim."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks, inside, lines = [], False, []
    for line in section.splitlines():
        if line.strip() == "```python":
            inside, lines = True, []
        elif inside and line.strip() == "```":
            inside = False
            blocks.append("\n".join(lines) + "\n")
        elif inside:
            lines.append(line)
    return blocks


def write_wav(path, seconds=1.0, rate=44100):
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            v = int(8000 * math.sin(2 * math.pi * 440 * i / rate))
            frames += struct.pack("<hh", v, v)
        out.writeframes(bytes(frames))


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zem-install-")
        cls.prefix = os.path.join(cls.work, "prefix")
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
        cls.zemwma = os.path.join(cls.prefix, "bin", "zemwma")
        cls.folder = os.path.join(cls.work, "elsewhere")
        os.makedirs(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def environment(self, **extra):
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        env = {"HOME": home, "PATH": "/usr/bin:/bin"}
        env.update(extra)
        return env

    def run_zemwma(self, *args, env=None):
        return subprocess.run([self.zemwma, *args], cwd=self.folder, env=env or self.environment(),
                              capture_output=True, text=True, timeout=120)

    def test_jobs_run_from_another_folder(self):
        source = os.path.join(self.folder, "tone.wav")
        write_wav(source)
        for args in (["--version"], ["encode", "tone.wav", "tone.wma"], ["info", "tone.wma"],
                     ["decode", "tone.wma", "back.wav"], ["tags", "tone.wma", "--set", "Title=installed"]):
            with self.subTest(args=args):
                done = self.run_zemwma(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
        self.assertGreater(os.path.getsize(os.path.join(self.folder, "back.wav")), 100000)

    def test_the_users_registry_holds_the_installed_modules(self):
        cases = [
            ("home", {}, os.path.join(self.work, "home", ".local/share/zemwma/registry.reg")),
            ("data home", {"XDG_DATA_HOME": os.path.join(self.work, "data")},
             os.path.join(self.work, "data", "zemwma/registry.reg")),
        ]
        for label, extra, expected in cases:
            with self.subTest(label):
                env = self.environment(**extra)
                done = self.run_zemwma("--version", env=env)
                self.assertIn("registry: " + expected, done.stdout)
                self.assertEqual(self.run_zemwma("register", env=env).returncode, 0)
                with open(expected, "rb") as f:
                    rows = f.read().decode("utf-16")
                modules = os.path.realpath(os.path.join(self.prefix, "lib"))
                self.assertIn(modules, rows)
                self.assertNotIn(os.path.realpath(BUILD), rows)

    def test_manual_and_completions(self):
        man = os.path.join(self.prefix, "share/man/man1/zemwma.1.gz")
        self.assertTrue(os.path.exists(man))
        completion = os.path.join(self.prefix, "share/bash-completion/completions/zemwma")
        script = f"source {completion}; COMP_WORDS=(zemwma de); COMP_CWORD=1; _zemwma; echo ${{COMPREPLY[@]}}"
        done = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
        self.assertEqual(done.stdout.split(), ["decode", "demo"])
        self.assertTrue(os.path.exists(os.path.join(self.prefix, "share/zsh/site-functions/_zemwma")))

    def test_zemauto_finds_the_installed_libraries(self):
        source = os.path.join(self.folder, "auto.wav")
        write_wav(source, 0.5)
        self.assertEqual(self.run_zemwma("encode", "auto.wav", "auto.wma").returncode, 0)
        script = ("import zemauto\n"
                  "wma = zemauto.Dispatch('ZemAudioFileWMA3.AudioFileWMA3')\n"
                  "wma.OpenFile('auto.wma')\n"
                  "print(wma.AudioInfo.SampleRate)\n")
        env = self.environment(PYTHONPATH=os.path.join(self.prefix, "lib/python3/dist-packages"),
                               PATH=os.path.join(self.prefix, "bin") + ":/usr/bin:/bin")
        done = subprocess.run([sys.executable, "-c", script], cwd=self.folder, env=env,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), "44100")

    def test_readme_examples_run_verbatim_from_a_venv(self):
        if not os.path.exists(SYSTEM_PYTHON):
            self.skipTest(f"{SYSTEM_PYTHON} is not here")
        venv = os.path.join(self.work, "venv")
        # pip builds in the folder it is given: a copy keeps the source tree clean.
        source = shutil.copytree(SOURCE, os.path.join(self.work, "zemauto-source"),
                                 ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
        for command in ([SYSTEM_PYTHON, "-m", "venv", "--system-site-packages", venv],
                        [os.path.join(venv, "bin", "pip"), "install", "-q", "--no-index", "--no-build-isolation",
                         source]):
            done = subprocess.run(command, capture_output=True, text=True, timeout=240)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        folder = os.path.join(self.work, "examples")
        os.makedirs(folder)
        write_wav(os.path.join(folder, "song.wav"), 1.0)
        self.assertEqual(self.run_zemwma("encode", os.path.join(folder, "song.wav"),
                                         os.path.join(folder, "song.wma")).returncode, 0)
        env = self.environment(PATH=os.path.join(self.prefix, "bin") + ":/usr/bin:/bin", ZEM_NET_BIND="127.0.0.1")
        examples = readme_python_examples()
        self.assertGreaterEqual(len(examples), 3)
        for number, example in enumerate(examples, 1):
            with self.subTest(example=number):
                done = subprocess.run([os.path.join(venv, "bin", "python"), "-c", example], cwd=folder, env=env,
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertGreaterEqual(os.path.getsize(os.path.join(folder, "song.pcm")), 44100 * 4)


if __name__ == "__main__":
    unittest.main()
