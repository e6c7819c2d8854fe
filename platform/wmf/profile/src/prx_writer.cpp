/*
 * Builds the XML tree for a profile: appendProfileElement adds a <profile> node under the given
 * parent, then one <streamconfig> child per stream, each holding a <wmmediatype> and, for streams
 * that have one, a <waveformatex>. Each value ends up as an attribute through set, with numbers
 * passing through setNumber first. Nothing is validated or serialised here; the nodes belong to
 * the document that owns the parent.
 */
#include "prx_writer.h"

#include <string>

#include "attribute_text.h"

namespace zem::profile::detail {
namespace {

// pugixml nodes are light handles, so the append changes the document itself. Appending does not
// look for an existing attribute, so a name must be set once per element.
void set(pugi::xml_node& element, const char* name, const std::string& value) {
    element.append_attribute(name).set_value(value.c_str());
}

// std::to_string promotes small integer types to int, so a byte-sized 65 is written as "65" and
// not as the character "A".
template <class Number>
void setNumber(pugi::xml_node& element, const char* name, Number value) {
    set(element, name, std::to_string(value));
}

void appendWaveFormat(pugi::xml_node parent, const WaveFormat& format) {
    pugi::xml_node element = parent.append_child("waveformatex");
    setNumber(element, "wFormatTag", format.formatTag);
    setNumber(element, "nChannels", format.channels);
    setNumber(element, "nSamplesPerSec", format.samplesPerSec);
    setNumber(element, "nAvgBytesPerSec", format.avgBytesPerSec);
    setNumber(element, "nBlockAlign", format.blockAlign);
    setNumber(element, "wBitsPerSample", format.bitsPerSample);
    set(element, "codecdata", toHex(format.codecData));
}

void appendStreamConfig(pugi::xml_node parent, const StreamConfig& stream) {
    pugi::xml_node element = parent.append_child("streamconfig");
    set(element, "majortype", stream.majorType.toString());
    setNumber(element, "streamnumber", stream.number);
    set(element, "streamname", stream.name);
    set(element, "inputname", stream.inputName);
    setNumber(element, "bitrate", stream.bitrate);
    setNumber(element, "bufferwindow", stream.bufferWindowMs);
    // Flags are stored as the digits 1 and 0, not as true and false.
    setNumber(element, "reliabletransport", stream.reliableTransport ? 1 : 0);
    set(element, "decodercomplexity", stream.decoderComplexity);
    set(element, "rfc1766langid", stream.languageId);

    pugi::xml_node mediaType = element.append_child("wmmediatype");
    set(mediaType, "subtype", stream.subtype.toString());
    setNumber(mediaType, "bfixedsizesamples", stream.fixedSizeSamples ? 1 : 0);
    setNumber(mediaType, "btemporalcompression", stream.temporalCompression ? 1 : 0);
    setNumber(mediaType, "lsamplesize", stream.sampleSize);
    // The wave format is optional; without one, <wmmediatype> simply has no child element.
    if (stream.waveFormat) appendWaveFormat(mediaType, *stream.waveFormat);
}

}  // namespace

void appendProfileElement(pugi::xml_node parent, const Profile& profile) {
    pugi::xml_node element = parent.append_child("profile");
    setNumber(element, "version", profile.version);
    setNumber(element, "storageformat", profile.storageFormat);
    set(element, "name", profile.name);
    set(element, "description", profile.description);
    // Elements are appended in the order of the vector, so the stream order of the model is kept
    // in the text.
    for (const StreamConfig& stream : profile.streams) appendStreamConfig(element, stream);
}

}  // namespace zem::profile::detail
