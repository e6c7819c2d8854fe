// libsndfile, loaded on first use: the commands that read or write PCM files (encode, decode,
// broadcast) call it through these, and the others (info, tags, ...) never map it or the codec
// libraries it pulls in. HostError when the library cannot be loaded.
#pragma once

#include <sndfile.h>

namespace zemwma::snd {

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info);
SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user);
int sf_close(SNDFILE* file);
int sf_error(SNDFILE* file);
const char* sf_strerror(SNDFILE* file);
int sf_format_check(const SF_INFO* info);
int sf_command(SNDFILE* file, int command, void* data, int size);
sf_count_t sf_seek(SNDFILE* file, sf_count_t frames, int whence);
sf_count_t sf_readf_short(SNDFILE* file, short* ptr, sf_count_t frames);
sf_count_t sf_readf_int(SNDFILE* file, int* ptr, sf_count_t frames);
sf_count_t sf_writef_int(SNDFILE* file, const int* ptr, sf_count_t frames);

}  // namespace zemwma::snd
