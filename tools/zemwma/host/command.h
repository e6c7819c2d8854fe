// One subcommand of zemwma. Each lives in a file of its own under commands/
// and is listed once in commands/command_table.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace zemwma {

class Command {
public:
    virtual ~Command() = default;
    virtual const char* Name() const = 0;
    virtual const char* Summary() const = 0;
    // Adds the command's own options and arguments to its subcommand.
    virtual void Configure(CLI::App& /*subcommand*/) {}
    // The exit status. Failures may also be thrown as HostError.
    virtual int Run() = 0;
};

std::vector<std::unique_ptr<Command>> MakeCommands();

}  // namespace zemwma
