// ffprobe's view of a file as JSON, for the tests that compare tags and chapters with it. Apart from
// peers.h, so that only the programs that read JSON compile the JSON library.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace zem::support {

// `ffprobe -show_format -show_chapters -of json FILE`, parsed; null when ffprobe refuses the file.
nlohmann::json ffprobeFormat(const std::filesystem::path& file);

}  // namespace zem::support
