#include "files/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::size_t fileNamePart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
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
    // Opened without blocking, then read as usual: a FIFO planted under a
    // companion's name would otherwise hold the program in open() forever.
    const bool reading = mode[0] == 'r' && mode[1] != '+' && (mode[1] == '\0' || mode[2] != '+');
    if (!reading)
        return File(std::fopen(name.c_str(), mode));
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // On this platform a directory opens for reading and then fails every
    // read; treat it as a file that does not open, so a bank or song that is
    // a directory is reported like a missing one.
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    File file(fdopen(fd, mode));
    if (!file)
        close(fd);
    return file;
}
