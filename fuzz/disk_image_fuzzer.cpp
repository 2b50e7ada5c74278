// Fuzzes the disk image reader: the input is taken as a whole disk image
// file, opened, and every file of its catalogue read. Each read must give
// exactly the length the catalogue states, or say what damage stopped it,
// and the same when the image is read in place from a file;
// an image that is refused must say why only when it is a 2IMG file. Then
// the songs it holds are converted as the program's batch converts them
// (scratch.h), module names and per-song guard included.
// Sanitizers catch any read outside the image.
#include "disks/containers.h"
#include "disks/stored_volume.h"
#include "fuzz/scratch.h"
#include "tests/bytes_in_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

// The standard error stream as it was at start: -close_fd_mask=2 replaces
// stream 2 later on, and a failed check must still be heard.
const int reportStream = dup(STDERR_FILENO);

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    dprintf(reportStream >= 0 ? reportStream : STDERR_FILENO, "harness check failed: %s: %s\n", what,
            detail.c_str());
    std::abort();
}

// A damaged image may list many files that each claim 16 MB of sparse
// blocks; past this many bytes an input's remaining files are not read, so
// one input cannot run for minutes.
constexpr std::uint64_t readBudget = 64u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool twoImg = size >= 4 && std::memcmp(data, "2IMG", 4) == 0;
    disks::OpenedVolume opened = disks::openDiskImage(disks::Bytes(data, data + size));
    if (!opened.volume) {
        if (!opened.refusal.empty() && !twoImg)
            fail("a refusal for bytes that are no 2IMG file", opened.refusal);
        return 0;
    }
    if (!opened.refusal.empty())
        fail("an opened volume with a refusal", opened.refusal);

    const disks::StoredVolume& volume = *opened.volume;
    for (const std::string& line : volume.damage())
        if (line.empty() || line.find('\n') != std::string::npos)
            fail("a damage line that is empty or holds a line break", line);

    // Read in place from a file (when it is an image read so), the volume
    // must be the same.
    const disks::Bytes head(data, data + std::min<std::size_t>(size, 200000));
    const std::optional<disks::OpenedContainer> inPlace =
        disks::openContainerInPlace(head, std::make_shared<fixture::BytesInMemory>(disks::Bytes(data, data + size)));
    const disks::StoredVolume* same = inPlace ? inPlace->opened.volume.get() : nullptr;
    if (inPlace && !same)
        fail("an image read in place that does not open", inPlace->opened.refusal);
    if (same && (same->damage() != volume.damage() || same->files().size() != volume.files().size()))
        fail("an image read in place with other files or damage", std::to_string(same->files().size()));

    std::uint64_t read = 0;
    for (std::size_t i = 0; i < volume.files().size() && read < readBudget; ++i) {
        const disks::StoredFile& file = volume.files()[i];
        const std::string path = volume.pathOf(i);
        if (path.empty() || path.front() == '/' || path.back() == '/')
            fail("a path with an empty name", path);
        const disks::StoredBytes bytes = volume.read(i);
        if (bytes.ok() && bytes.bytes.size() != file.length)
            fail("a read whose size is not the stated length",
                 path + ": " + std::to_string(bytes.bytes.size()) + " of " + std::to_string(file.length));
        if (same) {
            const disks::StoredBytes again = same->read(i);
            if (same->pathOf(i) != path || again.damage != bytes.damage || again.bytes != bytes.bytes)
                fail("a file read in place that differs", path + ": " + again.damage);
        }
        read += file.length;
    }
    // Then the songs it holds, converted as the program converts them.
    scratch::empty();
    scratch::writeFile("SONGS.2MG", fuzzinput::Bytes(data, data + size));
    scratch::convertContainerAndCheck("SONGS.2MG");
    return 0;
}
