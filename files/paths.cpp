#include "files/paths.h"

#include <cerrno>
#include <sys/stat.h>

std::size_t fileNamePart(std::string_view path)
{
    if (const auto backslash = path.rfind('\\'); backslash != std::string_view::npos)
        return backslash + 1;
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
        return slash + 1;
    return 0;
}

std::optional<std::size_t> fileExtension(std::string_view path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < fileNamePart(path))
        return std::nullopt;
    return dot;
}

File openFile(const std::string& name, const char* mode)
{
    File file(std::fopen(name.c_str(), mode));
    if (!file)
        return file;
    // On this platform a directory opens for reading and then fails every
    // read; treat it as a file that does not open, so a bank or song that is
    // a directory is reported like a missing one.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    return file;
}
