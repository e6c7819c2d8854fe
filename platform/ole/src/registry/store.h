// The registry file on disk: where it lives, how it is read and how changes are
// applied under an exclusive lock, so that several processes registering at the
// same time lose nothing. The file is only ever replaced whole by rename, so a
// reader needs no lock and never sees half of a change.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ole/types.h"
#include "registry/tree.h"

namespace zem::ole::reg {

// ZEM_REGISTRY_FILE; else, for a platform library in a build folder's bin/, that build folder's
// registry.reg; else $XDG_DATA_HOME/zemwma/registry.reg, else ~/.local/share/zemwma/registry.reg.
std::string RegistryFilePath();

// The current content (an empty tree when the file does not exist yet).
LSTATUS ReadRegistry(std::shared_ptr<const Key>& root);

// Runs `change` on a fresh copy of the file's content and writes the result back
// when `change` succeeds and the content differs. Returns the first failure.
// Inside BeginChanges/EndChanges the change is made on the copy held since
// BeginChanges and nothing is written yet.
// `change` sets `changed` when it changed the content.
LSTATUS ModifyRegistry(const std::function<LSTATUS(Key& root, bool& changed)>& change);

// Groups the calling thread's changes into one write of the file. The first
// BeginChanges takes the file lock (waiting a bounded time for another process)
// and reads the file once; until the matching EndChanges the thread's changes
// are made on that copy and its reads see them, while other threads and
// processes see the file as it was. The outermost EndChanges writes the copy
// back once when `keep` and something changed, and drops it otherwise; inner
// pairs only count. A failed BeginChanges leaves nothing open.
LSTATUS BeginChanges();
LSTATUS EndChanges(bool keep);

// BeginChanges for a scope; the changes are dropped unless Commit is called.
class ChangeScope {
public:
    ChangeScope() : status_(BeginChanges()), open_(status_ == ERROR_SUCCESS) {}
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    ~ChangeScope() {
        if (open_) EndChanges(false);
    }
    // The failure of BeginChanges, or ERROR_SUCCESS.
    LSTATUS Status() const { return status_; }
    LSTATUS Commit() {
        if (!open_) return status_;
        open_ = false;
        return EndChanges(true);
    }

private:
    LSTATUS status_;
    bool open_;
};

const char* LastRegistryErrorText();

}  // namespace zem::ole::reg
