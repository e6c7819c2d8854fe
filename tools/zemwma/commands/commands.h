// Every subcommand's maker. A new command adds its maker here and its row in
// command_table.cpp; its file under commands/ is picked up by the build.
#pragma once

#include <memory>

#include "host/command.h"

namespace zemwma {

std::unique_ptr<Command> MakeRegisterCommand();
std::unique_ptr<Command> MakeUnregisterCommand();
std::unique_ptr<Command> MakeDemoCommand();
std::unique_ptr<Command> MakeInfoCommand();
std::unique_ptr<Command> MakeDecodeCommand();
std::unique_ptr<Command> MakeTypelibCommand();
std::unique_ptr<Command> MakeEncodeCommand();
std::unique_ptr<Command> MakeProfilesCommand();
std::unique_ptr<Command> MakeTagsCommand();
std::unique_ptr<Command> MakeBroadcastCommand();

}  // namespace zemwma
