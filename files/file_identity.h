// Which file a name leads to, by device and inode, so that spellings, links
// and hard links of one file are known to be the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct stat;

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // A file inside a disk image or an archive: which of its files (never 0);
    // 0 for the file on disk itself.
    std::uint64_t member = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;

    // The file on disk that holds it: for a file inside a disk image, the image.
    FileIdentity onDisk() const { return {device, inode, 0}; }
};

// The file a stat (or fstat, lstat) describes.
FileIdentity identityFrom(const struct stat& info);

// The file `path` leads to (following links), or none when there is none.
std::optional<FileIdentity> identityOf(const std::string& path);
