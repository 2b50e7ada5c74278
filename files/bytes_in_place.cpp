#include "files/bytes_in_place.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open file read with pread, which leaves the file position alone, so
// that any number of threads may read it at once.
class FileInPlace final : public BytesInPlace {
public:
    FileInPlace(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileInPlace() override { close(fd_); }
    FileInPlace(const FileInPlace&) = delete;
    FileInPlace& operator=(const FileInPlace&) = delete;

    std::uint64_t size() const override { return size_; }

    bool readAt(std::uint64_t offset, std::size_t count, std::uint8_t* into, std::string& error) const override
    {
        if (offset > size_ || count > size_ - offset)
            return false;
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (got == 0)  // the file shrank since it was opened
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

}  // namespace

std::shared_ptr<const BytesInPlace> openInPlace(const std::string& path, const FileIdentity& expected,
                                                std::uint64_t limit)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || identityFrom(info) != expected) {
        close(fd);
        return nullptr;
    }
    const std::uint64_t size = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit);
    return std::make_shared<const FileInPlace>(fd, size);
}
