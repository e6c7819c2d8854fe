/*
 * Finds a key's unnamed value under the classes root and decodes its stored bytes into UTF-16
 * text, holding the root through a shared pointer while it reads.
 */
#include "activation/registry.h"

#include "registry/store.h"

namespace zem::ole::activation {

HRESULT ReadDefaultText(const reg::Path& path, std::u16string& text) {
    std::shared_ptr<const reg::Key> root;
    if (reg::ReadRegistry(root) != ERROR_SUCCESS) return REGDB_E_READREGDB;
    const reg::Key* key = reg::Find(*root, path);
    const reg::Value* value = key ? key->FindValue(u"") : nullptr;
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return REGDB_E_KEYMISSING;
    text.clear();
    // Characters are stored low byte first, so 41 00 42 00 00 00 gives "AB" and stops at the zero.
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < value->data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return S_OK;
}

}  // namespace zem::ole::activation
