// PRX text: the XML form in which the media runtime loads and saves profiles.
//
//   <profile version=".." storageformat="1" name=".." description="..">
//     <streamconfig majortype="{GUID}" streamnumber="1" streamname=".." inputname=".."
//                   bitrate="128000" bufferwindow="3000" reliabletransport="0"
//                   decodercomplexity="" rfc1766langid="en-us">
//       <wmmediatype subtype="{GUID}" bfixedsizesamples="1" btemporalcompression="0" lsamplesize="743">
//         <waveformatex wFormatTag="353" nChannels="2" nSamplesPerSec="44100" nAvgBytesPerSec="16000"
//                       nBlockAlign="743" wBitsPerSample="16" codecdata="hex"/>
//       </wmmediatype>
//     </streamconfig>
//   </profile>
//
// Element and attribute names match without regard to ASCII case. Elements the
// model does not describe (stream prioritisation, bandwidth sharing, mutual
// exclusion, video format blocks) are skipped and not rendered back.
#pragma once

#include <string>
#include <string_view>

#include "zem/profile/profile.h"
#include "zem/profile/profile_result.h"

namespace zem::profile {

// Texts longer than this are refused before parsing; real profiles are a few KiB.
inline constexpr size_t kMaxProfileTextBytes = 1u << 20;

// The text may start with a byte order mark; trailing NULs (as a BSTR may carry)
// are ignored. Invalid encoding, malformed XML, missing or malformed values, out
// of range numbers and a profile without an audio stream are refused.
Result<Profile> parseProfile(std::string_view utf8Text);
Result<Profile> parseProfile(std::u16string_view utf16Text);

// Range and consistency rules every parsed profile meets.
Status validateProfile(const Profile& profile);

// PRX text of a profile, without an XML declaration, so that it can be handed
// on as a profile string. parseProfile(renderProfile(p)) == p for every p that
// validateProfile accepts.
std::string renderProfile(const Profile& profile);
std::u16string renderProfileUtf16(const Profile& profile);

}  // namespace zem::profile
