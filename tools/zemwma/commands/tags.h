// The tag model of a file as JSON, shared by `zemwma tags --json` and `zemwma info --json`.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zemwma {

// Reads FILE through AudioFileWMAInformation3 and adds the twelve tag properties,
// "Markers" ([{"Time": ms, "Name": ...}]) and "Scripts" ([{"Time", "Type", "Command"}]) to `out`.
void AddTagsAsJson(const std::string& file, nlohmann::ordered_json& out);

}  // namespace zemwma
