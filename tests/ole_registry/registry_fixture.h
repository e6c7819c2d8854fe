// Each test gets a registry file of its own in a fresh folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ole/ole.h"
#include "support/temp_dir.h"

namespace regtest {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    // Replaces any old content. The temporary stream closes at the end of the statement, so the
    // bytes are written before the next call reads them.
    std::ofstream(path, std::ios::binary) << bytes;
}

// UTF-16LE file bytes -> text, for comparing with expected file content.
inline std::u16string DecodeUtf16(const std::vector<uint8_t>& bytes) {
    std::u16string out;
    // Starts at 2 to skip the byte order mark without checking it, and drops an odd last byte. FF
    // FE 41 00 gives "A".
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

// Makes REG_SZ data, whose size counts the terminating zero: "ab" becomes the six bytes 61 00 62
// 00 00 00.
inline std::vector<BYTE> Sz(std::u16string_view text) {
    std::vector<BYTE> out;
    for (char16_t c : text) out.insert(out.end(), {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>(c >> 8)});
    out.insert(out.end(), {0, 0});
    return out;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_.emplace("ole-registry");
        dir_ = temp_->path();
        UseFile(dir_ / "registry.reg");
    }
    void TearDown() override { temp_.reset(); }

    // May be called again in mid-test; file_ and the environment variable have to change together,
    // or a test would inspect one file while the registry uses another.
    void UseFile(const fs::path& file) {
        file_ = file;
        ::setenv("ZEM_REGISTRY_FILE", file_.c_str(), 1);
    }

    // Opens the key if it exists already. The handle belongs to the caller, who closes it with
    // RegCloseKey.
    static HKEY Create(const std::u16string& path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS)
            << std::string(path.begin(), path.end());
        return key;
    }

    // A null name sets the key's default value. Missing keys along the path are created.
    static void SetString(const std::u16string& path, const char16_t* name, std::u16string_view value) {
        HKEY key = Create(path);
        auto data = Sz(value);
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Any failure counts as absent, a damaged file included.
    static bool Exists(const std::u16string& path) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
        if (status == ERROR_SUCCESS) RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }

public:
    static std::u16string GetString(const std::u16string& path, const char16_t* name) {
        // Holds 511 characters and the zero. A longer value or one of another type is reported as
        // "<missing>" too.
        OLECHAR buffer[512];
        DWORD size = sizeof buffer;
        if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return u"<missing>";
        return std::u16string(buffer);
    }

    std::optional<zem::support::TempDir> temp_;
    fs::path dir_;
    fs::path file_;
};

}  // namespace regtest
