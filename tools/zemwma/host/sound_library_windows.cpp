// On Windows libsndfile is linked into zemwma.exe (a static build of it, with no codec libraries
// beside it to map): the calls go straight to it. A file is opened here, by its wide path, and
// handed to libsndfile open, so that any file name works.
#include "host/sound_library.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "host/windows_files.h"

namespace zemwma::snd {

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (mode) {
        case SFM_READ: flags |= _O_RDONLY; break;
        case SFM_WRITE: flags |= _O_WRONLY | _O_CREAT | _O_TRUNC; break;
        default: flags |= _O_RDWR | _O_CREAT; break;
    }
    int fd = -1;
    if (_wsopen_s(&fd, windows::WidePath(path).c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0 || fd < 0)
        return nullptr;
    // libsndfile closes the descriptor with the file, and when it cannot open it.
    return ::sf_open_fd(fd, mode, info, SF_TRUE);
}
SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user) {
    return ::sf_open_virtual(io, mode, info, user);
}
int sf_close(SNDFILE* file) { return ::sf_close(file); }
int sf_error(SNDFILE* file) { return ::sf_error(file); }
const char* sf_strerror(SNDFILE* file) { return ::sf_strerror(file); }
int sf_format_check(const SF_INFO* info) { return ::sf_format_check(info); }
int sf_command(SNDFILE* file, int command, void* data, int size) { return ::sf_command(file, command, data, size); }
sf_count_t sf_seek(SNDFILE* file, sf_count_t frames, int whence) { return ::sf_seek(file, frames, whence); }
sf_count_t sf_readf_short(SNDFILE* file, short* ptr, sf_count_t frames) { return ::sf_readf_short(file, ptr, frames); }
sf_count_t sf_readf_int(SNDFILE* file, int* ptr, sf_count_t frames) { return ::sf_readf_int(file, ptr, frames); }
sf_count_t sf_writef_int(SNDFILE* file, const int* ptr, sf_count_t frames) { return ::sf_writef_int(file, ptr, frames); }

}  // namespace zemwma::snd
