#pragma once

#include <ostream>
#include <string>

#include "ZemAudioFileWMA3.h"

namespace zemwma {

// What each AudioInfo property is handed to, by kind of value.
class AudioInfoVisitor {
public:
    virtual ~AudioInfoVisitor() = default;
    virtual void Number(const char* name, LONG value) = 0;
    virtual void Position(const char* name, const VARIANT& value) = 0;  // VT_I4 or VT_I8
    virtual void Text(const char* name, const std::string& value) = 0;
    virtual void Rate(const char* name, DOUBLE value) = 0;
    virtual void Mask(const char* name, ULONG value) = 0;
};

// Every property of an AudioInfo object, in the order of its interface. HostError when a get fails.
void VisitAudioInfo(IAudioInfo* info, AudioInfoVisitor& visitor);

// Every property, one per line, with `codec` (when not empty) beside FormatTag.
void PrintAudioInfo(IAudioInfo* info, std::ostream& out, const std::string& codec = {});

}  // namespace zemwma
