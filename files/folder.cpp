#include "files/folder.h"

#include "files/descriptors.h"
#include "files/disk_names.h"
#include "files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope; in a batch, together with
// the next module's (files/descriptors.h).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (keepingListings())
            closeWhenFinished(fd_);
        else
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads `count` bytes from the start of the open file `fd` into `bytes`, in
// one call when the file still holds them; never reads on to look for its
// end. A file that shrank meanwhile gives what it still holds.
bool readStart(int fd, std::size_t count, std::vector<std::uint8_t>& bytes)
{
    bytes.resize(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes.data() + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return true;
}

// The file `path`, at most `limit` bytes from its start: one open, one fstat
// (which gives its kind, size and identity, kept in `info`), one read and
// one close.
FolderFile readFileAt(const std::string& path, std::size_t limit, struct stat& info)
{
    FolderFile result;
    // Opened without blocking: a FIFO planted under a companion's name would
    // otherwise hold the program in open() forever. The flag does not change
    // how a regular file reads.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // No file by that name (a link to nothing is none either); anything
        // else (permissions, a loop of links, an I/O error) is a file that is
        // there and cannot be read.
        if (errno != ENOENT && errno != ENOTDIR && errno != EISDIR) {
            result.outcome = FolderFile::Outcome::unreadable;
            result.reason = std::strerror(errno);
        }
        return result;
    }
    const Descriptor file(fd);
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return result;  // a folder, a FIFO, a device: not a file a song or bank can be
    result.identity = identityFrom(info);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit));
    if (!readStart(file.get(), count, result.bytes)) {
        result.outcome = FolderFile::Outcome::unreadable;
        result.reason = std::strerror(errno);
        result.bytes.clear();
        return result;
    }
    result.outcome = FolderFile::Outcome::read;
    return result;
}

// ---------------------------------------------------------------------------
// Companion files kept for the batch: the shared DOC.DATA of a folder and the
// ASIF files its songs share are read once and then only looked at.

// What a stat says of a file that tells whether it is still the file that
// was read: its identity, size, modification and change times (a change of
// contents moves both; a change of permissions the second) and its mode.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint32_t mode = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),   static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec), static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec), static_cast<std::uint32_t>(info.st_mode)};
}

struct KeptCompanion {
    FileStamp stamp;
    std::size_t limit = 0;
    std::shared_ptr<const FolderFile> file;
    std::uint64_t lastUse = 0;
    bool sharedBySongs = false;  // asked for again since it was read
};

// At most this much is kept, so that the run's memory stays a small multiple
// of one song's: files read once (a song's own bank) share a smaller part,
// the least recently used going first; files asked for again (a shared bank,
// ASIF files) the rest.
constexpr std::size_t keptBytesAtMost = std::size_t{1} << 20;
constexpr std::size_t keptOnceReadBytesAtMost = std::size_t{1} << 18;
constexpr std::size_t keptFilesAtMost = 256;

class KeptCompanions {
public:
    // The kept file `path`, read with `limit`, if the file there is still it.
    std::shared_ptr<const FolderFile> find(const std::string& path, std::size_t limit)
    {
        const auto entry = files_.find(path);
        if (entry == files_.end())
            return nullptr;
        struct stat info {};
        if (entry->second.limit != limit || stat(path.c_str(), &info) != 0 || !(stampOf(info) == entry->second.stamp)) {
            forget(entry);
            return nullptr;
        }
        entry->second.lastUse = ++clock_;
        if (!entry->second.sharedBySongs) {
            entry->second.sharedBySongs = true;
            onceReadBytes_ -= sizeOf(entry->second);
        }
        return entry->second.file;
    }

    void keep(const std::string& path, const FileStamp& stamp, std::size_t limit,
              std::shared_ptr<const FolderFile> file)
    {
        if (const auto old = files_.find(path); old != files_.end())
            forget(old);
        KeptCompanion& entry = files_[path];
        entry = KeptCompanion{stamp, limit, std::move(file), ++clock_, false};
        bytes_ += sizeOf(entry);
        onceReadBytes_ += sizeOf(entry);
        while (onceReadBytes_ > keptOnceReadBytesAtMost)
            forget(leastRecentlyUsed(true));
        while (bytes_ > keptBytesAtMost || files_.size() > keptFilesAtMost)
            forget(leastRecentlyUsed(onceReadBytes_ > 0));
    }

    void clear()
    {
        files_.clear();
        bytes_ = 0;
        onceReadBytes_ = 0;
    }

private:
    using Files = std::map<std::string, KeptCompanion>;

    static std::size_t sizeOf(const KeptCompanion& entry) { return entry.file->bytes.size(); }

    // The least recently used entry among those read once (`onceRead`) or
    // among all.
    Files::iterator leastRecentlyUsed(bool onceRead)
    {
        auto oldest = files_.end();
        for (auto entry = files_.begin(); entry != files_.end(); ++entry)
            if ((!onceRead || !entry->second.sharedBySongs) &&
                (oldest == files_.end() || entry->second.lastUse < oldest->second.lastUse))
                oldest = entry;
        return oldest;
    }

    void forget(Files::iterator entry)
    {
        bytes_ -= sizeOf(entry->second);
        if (!entry->second.sharedBySongs)
            onceReadBytes_ -= sizeOf(entry->second);
        files_.erase(entry);
    }

    Files files_;
    std::size_t bytes_ = 0;
    std::size_t onceReadBytes_ = 0;
    std::uint64_t clock_ = 0;
};

KeptCompanions& keptCompanions()
{
    static KeptCompanions kept;
    return kept;
}

}  // namespace

void forgetKeptCompanions()
{
    keptCompanions().clear();
}

std::string DirectoryFolder::pathOf(std::string_view name) const
{
    std::string path = directory_;
    path += name;
    return path;
}

FolderFile DirectoryFolder::read(std::string_view name, std::size_t limit) const
{
    struct stat info {};
    return readFileAt(pathOf(name), limit, info);
}

std::shared_ptr<const FolderFile> DirectoryFolder::readCompanion(std::string_view name, std::size_t limit) const
{
    const std::string path = pathOf(name);
    if (!keepingListings())
        return std::make_shared<const FolderFile>(read(name, limit));
    if (keptListingLacks(path))
        return std::make_shared<const FolderFile>();  // not there when the batch listed the folder
    KeptCompanions& kept = keptCompanions();
    if (std::shared_ptr<const FolderFile> same = kept.find(path, limit))
        return same;
    struct stat info {};
    auto file = std::make_shared<const FolderFile>(readFileAt(path, limit, info));
    if (file->wasRead())
        kept.keep(path, stampOf(info), limit, file);
    return file;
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
