/*
 * Calls the makers declared in commands.h one after another and returns their commands in a vector
 * whose elements the caller then owns; a command without a row here is missing from that list.
 */
#include "commands/commands.h"

namespace zemwma {

// In the order --help lists them.
std::vector<std::unique_ptr<Command>> MakeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeRegisterCommand());
    commands.push_back(MakeUnregisterCommand());
    commands.push_back(MakeInfoCommand());
    commands.push_back(MakeDecodeCommand());
    commands.push_back(MakeEncodeCommand());
    commands.push_back(MakeProfilesCommand());
    commands.push_back(MakeTagsCommand());
    commands.push_back(MakeBroadcastCommand());
    commands.push_back(MakeTypelibCommand());
    commands.push_back(MakeDemoCommand());
    return commands;
}

}  // namespace zemwma
