#include "files/output_file.h"

#include "common/report.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

int cannotOpen()
{
    return fail("could not open output file for writing\n");
}

int cannotWrite(const std::string& output)
{
    return fail("could not write output file: %s\n", output.c_str());
}

// A device, a fifo or a link is written through, as a plain create would.
int writeDirectly(const std::string& output, const std::vector<std::uint8_t>& bytes)
{
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return cannotOpen();
    const bool written = writeAll(fd, bytes);
    if (close(fd) != 0 || !written)
        return cannotWrite(output);
    return 0;
}

mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The new file gets the permissions a plain create would give it: those of
// the file it replaces, or 0666 less the umask. It is not flushed to the disk
// on its own: a flush per module made converting a collection several times
// slower than copying it, and the rename already keeps a failed or
// interrupted conversion from leaving a half-written module.
int writeReplacing(const std::string& output, const std::vector<std::uint8_t>& bytes, mode_t mode)
{
    const std::filesystem::path directory = std::filesystem::path(output).parent_path();
    std::string temporary = (directory / ".tuneporter-XXXXXX").string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return cannotOpen();
    const bool written = fchmod(fd, mode) == 0 && writeAll(fd, bytes);
    if (close(fd) != 0 || !written || std::rename(temporary.c_str(), output.c_str()) != 0) {
        unlink(temporary.c_str());
        return cannotWrite(output);
    }
    return 0;
}

}  // namespace

int writeOutputFile(const std::string& output, const std::vector<std::uint8_t>& bytes)
{
    struct stat target {};
    if (lstat(output.c_str(), &target) != 0)
        return writeReplacing(output, bytes, newFileMode());
    if (!S_ISREG(target.st_mode))
        return writeDirectly(output, bytes);
    return writeReplacing(output, bytes, target.st_mode & 0777);
}
