// Writing a finished file safely: a regular file is written beside its final
// name and renamed into place once complete, so that a failed or interrupted
// write never leaves a half-written file and an earlier file of that name
// stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes `bytes` as the file `output`; 0, or -1 after its message.
int writeOutputFile(const std::string& output, const std::vector<std::uint8_t>& bytes);
