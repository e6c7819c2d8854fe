// PRX texts and models shared by the profile tests.
#pragma once

#include <string>
#include <string_view>

#include "zem/profile/media_types.h"
#include "zem/profile/profile.h"

namespace zem::profile::test {

// WMA 2, 128 kbps, 44100 Hz, stereo, as libavcodec's wmav2 encoder writes it.
inline constexpr std::string_view kWma2Text = R"(<profile version="589824" storageformat="1" name="WMA 2 128" description="Test profile">
  <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="1" streamname="Audio Stream"
                inputname="Audio" bitrate="128000" bufferwindow="3000" reliabletransport="0"
                decodercomplexity="" rfc1766langid="en-us">
    <wmmediatype subtype="{00000161-0000-0010-8000-00AA00389B71}" bfixedsizesamples="1"
                 btemporalcompression="0" lsamplesize="743">
      <waveformatex wFormatTag="353" nChannels="2" nSamplesPerSec="44100" nAvgBytesPerSec="16000"
                    nBlockAlign="743" wBitsPerSample="16" codecdata="00000000010000000000"/>
    </wmmediatype>
  </streamconfig>
</profile>)";

// The model of kWma2Text, field by field. The parser tests compare the two as a whole, so a change
// to one needs the same change to the other. Bytes per second are 128000 / 8 = 16000, and the
// block is 16000 * 2048 / 44100 = 743, rounded down; the sample size repeats it.
inline Profile wma2Profile() {
    Profile p;
    p.version = 589824;
    p.storageFormat = 1;
    p.name = "WMA 2 128";
    p.description = "Test profile";
    StreamConfig s;
    s.number = 1;
    s.name = "Audio Stream";
    s.inputName = "Audio";
    s.bitrate = 128000;
    s.bufferWindowMs = 3000;
    s.reliableTransport = false;
    s.languageId = "en-us";
    s.majorType = kMajorTypeAudio;
    s.subtype = subtypeForFormatTag(kFormatTagWma2);
    s.fixedSizeSamples = true;
    s.temporalCompression = false;
    s.sampleSize = 743;
    s.waveFormat = WaveFormat{kFormatTagWma2, 2, 44100, 16000, 743, 16, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}};
    p.streams.push_back(s);
    return p;
}

// Uncompressed audio, so the figures follow from each other: 2 channels of 2 bytes make 4, times
// 44100 is 176400 bytes a second, times 8 is 1411200 bit/s. Name and description stay those of the
// WMA 2 profile.
inline Profile pcmProfile() {
    Profile p = wma2Profile();
    StreamConfig& s = p.streams[0];
    s.bitrate = 1411200;
    s.subtype = subtypeForFormatTag(kFormatTagPcm);
    s.sampleSize = 4;
    s.waveFormat = WaveFormat{kFormatTagPcm, 2, 44100, 176400, 4, 16, {}};
    return p;
}

// The block is 8000 * 2048 / 44100 = 371, rounded down. WMA 1 has 4 bytes of codec data where WMA
// 2 has 10.
inline Profile wma1Profile() {
    Profile p = wma2Profile();
    StreamConfig& s = p.streams[0];
    s.bitrate = 64000;
    s.subtype = subtypeForFormatTag(kFormatTagWma1);
    s.sampleSize = 371;
    s.waveFormat = WaveFormat{kFormatTagWma1, 2, 44100, 8000, 371, 16, {0, 0, 1, 0}};
    return p;
}

// A script stream beside the audio, as profiles with captions have.
inline StreamConfig scriptStream(uint16_t number) {
    // No wave format is set, so code that dereferences one must not be given this stream. The
    // caller picks a number that the profile does not use yet.
    StreamConfig s;
    s.number = number;
    s.name = "Script";
    s.bitrate = 1000;
    s.majorType = kMajorTypeScript;
    s.subtype = zem::base::Guid{0x82F38A70, 0xC29F, 0x11D1, {0x97, 0xAD, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
    return s;
}

// `text` with the first occurrence of `from` replaced by `to`.
inline std::string replaceFirst(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    // Starts with two angle brackets so that it cannot parse as XML: a stale `from` makes an
    // accepting test fail, with the reason in its text.
    if (at == std::string::npos) return "<<test text has no '" + std::string(from) + "'>>";
    text.replace(at, from.size(), to);
    return text;
}

// `from` must match kWma2Text to the letter, case and spacing included. Only its first occurrence
// changes, so it should be long enough to be unique.
inline std::string wma2TextWith(std::string_view from, std::string_view to) {
    return replaceFirst(std::string(kWma2Text), from, to);
}

}  // namespace zem::profile::test
