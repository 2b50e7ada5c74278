// Which file a name leads to, by device and inode, so that spellings, links
// and hard links of one file are known to be the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

// The file `path` leads to (following links), or none when there is none.
std::optional<FileIdentity> identityOf(const std::string& path);

// The file `path` names itself: a symbolic link there is that link.
std::optional<FileIdentity> identityOfName(const std::string& path);

// The open file `descriptor`, or none when it cannot be asked.
std::optional<FileIdentity> identityOfOpen(int descriptor);
