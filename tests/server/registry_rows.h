// The whole of HKEY_CLASSES_ROOT as a set of rows, so that tests can compare the
// registry with a table: "[key]" for every key and "key|name=data" for every
// string value ("@" names the default value). Written over OLECHAR, so that the
// Windows build's tests read the system's registry with it too.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ole/ole.h"

namespace zem::test {

inline std::string Narrow(OleStringView text) {
    std::string out;
    for (OLECHAR c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

inline void CollectRows(HKEY key, const std::string& path, std::set<std::string>& rows) {
    if (!path.empty()) rows.insert("[" + path + "]");
    for (DWORD index = 0;; ++index) {
        OLECHAR name[512];
        DWORD nameLength = 512;
        std::vector<BYTE> data(65536);
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        OleString text(reinterpret_cast<const OLECHAR*>(data.data()), size / sizeof(OLECHAR));
        while (!text.empty() && text.back() == 0) text.pop_back();
        const std::string valueName = nameLength == 0 ? "@" : Narrow({name, nameLength});
        rows.insert(path + "|" + valueName + "=" + (type == REG_SZ ? Narrow(text) : "<type " + std::to_string(type) + ">"));
    }
    for (DWORD index = 0;; ++index) {
        OLECHAR name[512];
        DWORD nameLength = 512;
        if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY child = nullptr;
        const OleString childName(name, nameLength);
        if (RegOpenKeyExW(key, childName.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        CollectRows(child, path.empty() ? Narrow(childName) : path + "\\" + Narrow(childName), rows);
        RegCloseKey(child);
    }
}

inline std::set<std::string> RegistryRows() {
    std::set<std::string> rows;
    CollectRows(HKEY_CLASSES_ROOT, "", rows);
    return rows;
}

}  // namespace zem::test
