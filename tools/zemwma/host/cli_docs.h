// The manual page and the shell completions of zemwma, written from the same option table the
// command line is parsed with, so that neither can drift from the program.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

namespace zemwma {

void WriteManPage(const CLI::App& app, const std::string& version, std::ostream& out);
void WriteBashCompletion(const CLI::App& app, std::ostream& out);
void WriteZshCompletion(const CLI::App& app, std::ostream& out);

}  // namespace zemwma
