// nulib2, an independent NuFX archiver, for tests that check our reading of
// archives against someone else's writing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// nulib2 on the PATH, or none.
std::optional<std::filesystem::path> findNulib2();

// Runs nulib2 in `dir` with `arguments` (no shell); its standard output goes
// to `output`. Returns its exit status.
int runNulib2(const std::filesystem::path& program, const std::filesystem::path& dir,
              const std::vector<std::string>& arguments, const std::filesystem::path& output);
