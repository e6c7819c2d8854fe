/*
 * Forwards each call to libsndfile through function pointers that are looked up when the first
 * call arrives. Every wrapper goes through Loaded(), which loads the library once, fills one
 * shared table and throws HostError if any part of that failed. The table does not change after
 * that, so calls from several threads need no further lock here.
 */
#include "host/sound_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "host/host_error.h"

namespace zemwma::snd {

namespace {

// The types come from the declarations in sndfile.h, so a pointer cannot drift from its signature.
// decltype does not evaluate its operand, so naming the functions here creates no link-time need
// for the library. An empty failure means that every pointer is set.
struct Library {
    decltype(&::sf_open) open = nullptr;
    decltype(&::sf_open_virtual) openVirtual = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_error) error = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    decltype(&::sf_format_check) formatCheck = nullptr;
    decltype(&::sf_command) command = nullptr;
    decltype(&::sf_seek) seek = nullptr;
    decltype(&::sf_readf_short) readShort = nullptr;
    decltype(&::sf_readf_int) readInt = nullptr;
    decltype(&::sf_writef_int) writeInt = nullptr;
    std::string failure;
};

// Fills one slot and records only the first missing name: with sf_command and sf_seek both absent,
// the message names sf_command, which is bound earlier.
template <typename Function>
void Bind(void* handle, const char* name, Function& slot, std::string& failure) {
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!slot && failure.empty()) failure = std::string(ZEMWMA_SNDFILE_LIBRARY " has no ") + name;
}

const Library& Loaded() {
    static Library library;
    static std::once_flag once;
    // A failed load is stored and the lambda returns normally, so the flag counts as done and the
    // load is not tried again. Throwing in here would leave the flag open and repeat the attempt
    // on the next call.
    std::call_once(once, [] {
        // Kept for the rest of the process, like a library linked at start.
        void* handle = ::dlopen(ZEMWMA_SNDFILE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            library.failure = std::string("cannot load " ZEMWMA_SNDFILE_LIBRARY) + (why ? std::string(": ") + why : "");
            return;
        }
        std::string& failure = library.failure;
        Bind(handle, "sf_open", library.open, failure);
        Bind(handle, "sf_open_virtual", library.openVirtual, failure);
        Bind(handle, "sf_close", library.close, failure);
        Bind(handle, "sf_error", library.error, failure);
        Bind(handle, "sf_strerror", library.strerror, failure);
        Bind(handle, "sf_format_check", library.formatCheck, failure);
        Bind(handle, "sf_command", library.command, failure);
        Bind(handle, "sf_seek", library.seek, failure);
        Bind(handle, "sf_readf_short", library.readShort, failure);
        Bind(handle, "sf_readf_int", library.readInt, failure);
        Bind(handle, "sf_writef_int", library.writeInt, failure);
    });
    // Checked on every call, so later callers get the same error as the first and none reaches a
    // null pointer.
    if (!library.failure.empty()) throw HostError(library.failure);
    return library;
}

}  // namespace

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) { return Loaded().open(path, mode, info); }
SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user) {
    return Loaded().openVirtual(io, mode, info, user);
}
int sf_close(SNDFILE* file) { return Loaded().close(file); }
int sf_error(SNDFILE* file) { return Loaded().error(file); }
const char* sf_strerror(SNDFILE* file) { return Loaded().strerror(file); }
int sf_format_check(const SF_INFO* info) { return Loaded().formatCheck(info); }
int sf_command(SNDFILE* file, int command, void* data, int size) { return Loaded().command(file, command, data, size); }
sf_count_t sf_seek(SNDFILE* file, sf_count_t frames, int whence) { return Loaded().seek(file, frames, whence); }
sf_count_t sf_readf_short(SNDFILE* file, short* ptr, sf_count_t frames) { return Loaded().readShort(file, ptr, frames); }
sf_count_t sf_readf_int(SNDFILE* file, int* ptr, sf_count_t frames) { return Loaded().readInt(file, ptr, frames); }
sf_count_t sf_writef_int(SNDFILE* file, const int* ptr, sf_count_t frames) {
    return Loaded().writeInt(file, ptr, frames);
}

}  // namespace zemwma::snd
