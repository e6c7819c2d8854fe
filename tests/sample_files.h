// The sample WMA files made by Windows tools, which no test can make itself.
// They live in the folder the CMake setting ZEM_SAMPLES_DIR names (by default
// ../shared/samples beside the checkout); CTest hands it to every test program
// as ZEM_SAMPLES. A test that reads them begins with ZEM_NEED_SAMPLES(), which
// skips it with one line when the folder is not there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace zem::test {

inline std::filesystem::path SamplesDir() {
    if (const char* dir = std::getenv("ZEM_SAMPLES"); dir && *dir) return dir;
#ifdef ZEM_SAMPLES_DIR
    return ZEM_SAMPLES_DIR;
#else
    return "../shared/samples";
#endif
}

// Empty when the folder is there; otherwise what is missing and how to point at it.
inline std::optional<std::string> MissingSamples() {
    const std::filesystem::path dir = SamplesDir();
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return std::nullopt;
    return "samples folder " + dir.string() +
           " not found; set -DZEM_SAMPLES_DIR=<folder> (the Windows-made WMA files)";
}

}  // namespace zem::test

// In a test body or a fixture's SetUp: skips the test when the samples are missing.
#define ZEM_NEED_SAMPLES()                                                                      \
    do {                                                                                        \
        if (auto zem_missing_samples = ::zem::test::MissingSamples()) GTEST_SKIP() << *zem_missing_samples; \
    } while (0)
