// How tag reads and writes scale with the file:
//   - GetAudioInformation reads the header only: its time must not grow with the file;
//   - SetAudioInformation with room in the padding rewrites the header only (compare: one
//     header-sized write and sync); without room it writes the file anew (compare: copying it).
// Usage: tags_bench [WORK_DIR]; a 100 MB WMA file is made there with ffmpeg once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZemAudioFileWMA3.h"
#include "atl/atl.h"

namespace fs = std::filesystem;
using zem::atl::Bstr;
using zem::atl::ComPtr;

namespace {

double medianMs(int runs, const std::function<void()>& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        once();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s failed: 0x%08X\n", what, unsigned(hr));
        std::exit(1);
    }
}

// A plain copy of the file with its data synced, as a careful copy program makes it.
void copyFile(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0)
        if (::write(out, buffer.data(), size_t(n)) != n) std::exit(1);
    ::fsync(out);
    ::close(in);
    ::close(out);
}

// One header-sized write and sync at the start of the file.
void headerWrite(const fs::path& file, size_t size) {
    int fd = ::open(file.c_str(), O_RDWR);
    std::vector<char> bytes(size);
    if (::pread(fd, bytes.data(), size, 0) != ssize_t(size) || ::pwrite(fd, bytes.data(), size, 0) != ssize_t(size))
        std::exit(1);
    ::fsync(fd);
    ::close(fd);
}

size_t headerSize(const fs::path& file) {
    unsigned char preamble[24] = {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f || std::fread(preamble, 1, 24, f) != 24) std::exit(1);
    std::fclose(f);
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | preamble[16 + i];
    return size_t(size);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zem-tags-bench";
    fs::create_directories(work);
    ::setenv("ZEM_REGISTRY_FILE", (work / "registry.reg").c_str(), 0);

    const fs::path large = work / "large.wma";
    if (!fs::exists(large) || fs::file_size(large) < 95'000'000) {
        std::printf("making a 100 MB WMA file with ffmpeg ...\n");
        const std::string make = "ffmpeg -v error -y -f lavfi -i anoisesrc=r=44100:a=0.3 -ac 2 -c:a wmav2 -b:a 320k "
                                 "-t 1460 '" + large.string() + "'";
        if (std::system(make.c_str()) != 0) return 1;
    }
    const fs::path small = work / "small.wma";
    fs::copy_file(fs::path(ZEM_SAMPLES_DIR) / "mutagen-silence-1.wma", small, fs::copy_options::overwrite_existing);
    fs::permissions(small, fs::perms::owner_read | fs::perms::owner_write);

    HMODULE module = LoadLibraryA((fs::path(ZEM_BIN_DIR) / "ZemAudioFileWMA3.so").c_str());
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    if (!registerServer || FAILED(registerServer())) return 1;
    CoInitialize(nullptr);
    CLSID clsid{};
    check(CLSIDFromProgID(u"ZemAudioFileWMA3.AudioFileWMAInformatio", &clsid), "CLSIDFromProgID");
    ComPtr<IAudioFileWMAInformation3> editor;
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAudioFileWMAInformation3, editor.put_void()),
          "CoCreateInstance");

    const double largeMb = double(fs::file_size(large)) / 1e6;
    std::printf("files: %.2f MB and %.1f MB\n", double(fs::file_size(small)) / 1e6, largeMb);
    for (const fs::path& file : {small, large}) {
        const Bstr name(file.string());
        double ms = medianMs(21, [&] { check(editor->GetAudioInformation(name.get()), "GetAudioInformation"); });
        std::printf("GetAudioInformation %-10s %8.3f ms\n", file.filename().c_str(), ms);
    }

    // With room in the padding: the first write makes the room, the next ones fit in place.
    const Bstr largeName(large.string());
    check(editor->GetAudioInformation(largeName.get()), "GetAudioInformation");
    check(editor->put_Title(Bstr(std::string_view("room")).get()), "Title");
    check(editor->SetAudioInformation(largeName.get()), "SetAudioInformation");
    int round = 0;
    const double inPlace = medianMs(11, [&] {
        check(editor->put_Title(Bstr(std::string("title ") + std::to_string(++round)).get()), "Title");
        check(editor->SetAudioInformation(largeName.get()), "SetAudioInformation");
    });
    const size_t header = headerSize(large);
    const double oneHeaderWrite = medianMs(11, [&] { headerWrite(large, header); });
    std::printf("SetAudioInformation, room in the padding  %8.3f ms   (one %zu-byte header write and sync: %.3f ms)\n",
                inPlace, header, oneHeaderWrite);

    // Without room: each write needs more than the padding the last rewrite left.
    std::string comment;
    const double rewrite = medianMs(5, [&] {
        comment.append(6000, 'c');
        check(editor->put_Comments(Bstr(std::string_view(comment)).get()), "Comments");
        check(editor->SetAudioInformation(largeName.get()), "SetAudioInformation");
    });
    const fs::path copy = work / "copy.wma";
    const double copying = medianMs(5, [&] { copyFile(large, copy); });
    fs::remove(copy);
    std::printf("SetAudioInformation, header must grow     %8.1f ms   (copying the file with sync: %.1f ms, ratio %.2f)\n",
                rewrite, copying, rewrite / copying);
    editor.Reset();
    return 0;
}
