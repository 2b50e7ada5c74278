#include "files/folder.h"

#include "files/disk_names.h"
#include "files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Reads the first `limit` bytes (or all, when fewer) of the regular file
// `file` of `size` bytes, in one call where the size allows. A file that
// shrank meanwhile gives what it still holds.
bool readUpTo(std::FILE* file, std::size_t limit, std::uint64_t size, std::vector<std::uint8_t>& bytes)
{
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t got = std::fread(bytes.data() + done, 1, bytes.size() - done, file);
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return !std::ferror(file);
}

}  // namespace

std::string DirectoryFolder::pathOf(std::string_view name) const
{
    std::string path = directory_;
    path += name;
    return path;
}

FolderFile DirectoryFolder::read(std::string_view name, std::size_t limit) const
{
    FolderFile result;
    const File file = openFile(pathOf(name), "rb");
    if (!file) {
        // No file by that name (a link to nothing is none either); anything
        // else (permissions, a loop of links, an I/O error) is a file that is
        // there and cannot be read.
        if (errno != ENOENT && errno != ENOTDIR && errno != EISDIR) {
            result.outcome = FolderFile::Outcome::unreadable;
            result.reason = std::strerror(errno);
        }
        return result;
    }
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        return result;  // a FIFO, a device: not a file a song or bank can be
    result.identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    if (!readUpTo(file.get(), limit, static_cast<std::uint64_t>(info.st_size), result.bytes)) {
        result.outcome = FolderFile::Outcome::unreadable;
        result.reason = std::strerror(errno);
        result.bytes.clear();
        return result;
    }
    result.outcome = FolderFile::Outcome::read;
    return result;
}

std::vector<std::string> DirectoryFolder::looseMatches(const std::vector<std::string>& names) const
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(pathOf(name));
    std::vector<std::string> matches = ::looseMatches(paths);
    for (std::string& match : matches)
        match.erase(0, directory_.size());
    return matches;
}

FolderAndName splitPath(const std::string& path)
{
    const std::size_t namePart = fileNamePart(path);
    return {DirectoryFolder(path.substr(0, namePart)), path.substr(namePart)};
}
