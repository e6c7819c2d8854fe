// zemwma register / zemwma unregister: the modules beside zemwma, in the
// user's registry (or the file ZEM_REGISTRY_FILE names).
#include <iostream>

#include "commands/commands.h"
#include "host/modules.h"

namespace zemwma {

namespace {

class RegistrationCommand final : public Command {
public:
    explicit RegistrationCommand(bool registering) : registering_(registering) {}
    const char* Name() const override { return registering_ ? "register" : "unregister"; }
    const char* Summary() const override {
        return registering_ ? "Register the component modules beside zemwma"
                            : "Remove the registration of the component modules beside zemwma";
    }
    int Run() override {
        UpdateModuleRegistration(registering_, std::cout);
        return 0;
    }

private:
    bool registering_;
};

}  // namespace

std::unique_ptr<Command> MakeRegisterCommand() { return std::make_unique<RegistrationCommand>(true); }
std::unique_ptr<Command> MakeUnregisterCommand() { return std::make_unique<RegistrationCommand>(false); }

}  // namespace zemwma
