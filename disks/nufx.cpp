#include "disks/nufx.h"

#include "disks/crc16.h"
#include "disks/inflate.h"
#include "disks/lzw.h"
#include "disks/nufx_layout.h"
#include "files/outside_names.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace disks {

namespace {

using namespace nufx;

template <typename Layout>
Layout load(const Bytes& bytes, std::size_t at)
{
    Layout layout;
    std::memcpy(&layout, bytes.data() + at, sizeof(Layout));
    return layout;
}

template <std::size_t N>
bool hasSignature(const Bytes& bytes, std::size_t at, const std::uint8_t (&signature)[N])
{
    return bytes.size() >= at && bytes.size() - at >= N && std::memcmp(bytes.data() + at, signature, N) == 0;
}

bool hasBinaryIIHeader(const Bytes& bytes)
{
    return bytes.size() >= sizeof(BinaryIIHeader) && hasSignature(bytes, 0, binaryIIId) &&
           load<BinaryIIHeader>(bytes, 0).id2 == binaryIIId2;
}

std::string formatName(std::uint16_t format)
{
    switch (format) {
    case format::squeeze: return "Squeeze";
    case format::compress12: return "12-bit UNIX compress";
    case format::compress16: return "16-bit UNIX compress";
    case format::deflate: return "deflate";
    case format::bzip2: return "bzip2";
    default: return "an unknown method (format " + std::to_string(format) + ")";
    }
}

// A record's name split at its separator into its name parts; empty parts
// (separators side by side, or at either end) are dropped.
std::vector<std::string> namePartsOf(std::string_view name, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= name.size()) {
        std::size_t to = separator ? name.find(separator, from) : std::string_view::npos;
        if (to == std::string_view::npos)
            to = name.size();
        if (to > from)
            parts.emplace_back(name.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// The parts joined by "/", each shown as messages show names.
std::string shownPathOf(const std::vector<std::string>& parts)
{
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty())
            path += '/';
        path += shownNamePart(part);
    }
    return path;
}

// One thread header and where its data stands in the archive.
struct Thread {
    ThreadHeader header;
    std::uint64_t offset = 0;  // may lie past the end of a truncated archive
};

// The thread read as a file's data, and what is already known to be wrong with it.
struct ArchivedFile {
    Thread thread;
    std::uint64_t length = 0;
    bool checkThreadCrc = false;
    std::string damage;
};

class ShrinkItArchive final : public StoredVolume {
public:
    ShrinkItArchive(Bytes archive, std::size_t start) : archive_(std::move(archive)), start_(start)
    {
        readCatalogue();
    }

    StoredBytes readFile(std::size_t index) const override;
    StoredBytes readStart(std::size_t index, std::size_t count) const override;

private:
    void readCatalogue();
    std::optional<std::size_t> readRecord(std::uint32_t number, std::size_t at);
    std::optional<std::string_view> nameOf(const std::vector<Thread>& threads, std::string_view oldName) const;
    void addFile(const RecordHeader& header, const std::vector<Thread>& threads, const std::vector<std::string>& parts);
    StoredBytes expand(std::size_t index, std::size_t length) const;

    Bytes archive_;
    std::size_t start_;
    std::vector<ArchivedFile> entries_;
};

void ShrinkItArchive::readCatalogue()
{
    if (archive_.size() - start_ < sizeof(MasterHeader)) {
        note("the archive ends inside its master header");
        return;
    }
    const MasterHeader master = load<MasterHeader>(archive_, start_);
    if (crc16Ccitt(archive_.data() + start_ + masterCrcStart, sizeof(MasterHeader) - masterCrcStart) != master.crc)
        note("the archive's master header fails its CRC check");
    const std::uint32_t count = master.recordCount;
    std::size_t at = start_ + sizeof(MasterHeader);
    // Every record moves `at` forward by at least its fixed header, so the
    // walk ends with the archive's bytes whatever the count says.
    for (std::uint32_t number = 1; number <= count; ++number) {
        if (at >= archive_.size()) {
            note("the archive ends after " + std::to_string(number - 1) + " of its " + std::to_string(count) +
                 " records");
            return;
        }
        const std::optional<std::size_t> next = readRecord(number, at);
        if (!next)
            return;
        at = *next;
    }
}

// Reads the record at `at`; returns where the next one starts, or nothing
// when the walk cannot go on.
std::optional<std::size_t> ShrinkItArchive::readRecord(std::uint32_t number, std::size_t at)
{
    const std::size_t left = archive_.size() - at;
    const std::string numbered = "record " + std::to_string(number);
    if (left < sizeof(RecordHeader) || !hasSignature(archive_, at, recordSignature)) {
        note(numbered + " is not where the archive places it");
        return std::nullopt;
    }
    const RecordHeader header = load<RecordHeader>(archive_, at);
    const std::size_t attribCount = header.attribCount;
    if (attribCount < minimumAttribCount || attribCount > left) {
        note(numbered + " has a damaged header");
        return std::nullopt;
    }
    const std::size_t oldNameLength = readLe16(archive_.data() + at + attribCount - 2);
    const std::uint64_t headerLength =
        std::uint64_t{attribCount} + oldNameLength + std::uint64_t{header.threadCount} * sizeof(ThreadHeader);
    if (headerLength > left) {
        note("the archive ends inside the header of " + numbered);
        return std::nullopt;
    }
    const std::string_view oldName(reinterpret_cast<const char*>(archive_.data()) + at + attribCount, oldNameLength);

    std::vector<Thread> threads(header.threadCount);
    std::uint64_t dataAt = at + headerLength;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        threads[i].header = load<ThreadHeader>(archive_, at + attribCount + oldNameLength + i * sizeof(ThreadHeader));
        threads[i].offset = dataAt;
        dataAt += threads[i].header.compEof;
    }
    const std::optional<std::string_view> name = nameOf(threads, oldName);
    // A name of separators alone makes no path either.
    const std::vector<std::string> parts =
        name ? namePartsOf(*name, static_cast<char>(header.separator)) : std::vector<std::string>{};
    const std::string label = parts.empty() ? numbered : "record " + shownPathOf(parts);

    // headerLength is within `left`, checked above.
    const std::uint16_t crc = crc16Ccitt(archive_.data() + at + recordCrcStart,
                                         static_cast<std::size_t>(headerLength - recordCrcStart));
    if (crc != header.crc) {
        note(label + " has a header that fails its CRC check");
        if (dataAt > archive_.size() || !hasSignature(archive_, static_cast<std::size_t>(dataAt), recordSignature))
            return std::nullopt;
        return dataAt;
    }
    const bool climbs = std::any_of(parts.begin(), parts.end(), [](const std::string& part) {
        return part == "." || part == "..";
    });
    if (!name)
        note(numbered + " has a name longer than " + std::to_string(maxNameLength) + " bytes");
    else if (parts.empty())
        note(numbered + " has no filename");
    else if (climbs)
        note(label + " has \".\" or \"..\" as a name");
    else
        addFile(header, threads, parts);
    if (dataAt > archive_.size()) {
        note("the archive ends inside " + label);
        return std::nullopt;
    }
    return dataAt;
}

// The name from the filename thread, else the one in the record header;
// nothing when it is longer than any name tunePorter takes.
std::optional<std::string_view> ShrinkItArchive::nameOf(const std::vector<Thread>& threads,
                                                        std::string_view oldName) const
{
    std::string_view name = oldName;
    for (const Thread& t : threads) {
        if (t.header.threadClass != threadclass::filename || t.header.kind != filenameKind)
            continue;
        const std::uint64_t length = std::min<std::uint64_t>(t.header.threadEof, t.header.compEof);
        if (t.offset > archive_.size() || archive_.size() - t.offset < length)
            break;
        name = std::string_view(reinterpret_cast<const char*>(archive_.data()) + t.offset,
                                static_cast<std::size_t>(length));  // within the archive, checked above
        break;
    }
    if (name.size() > maxNameLength)
        return std::nullopt;
    return name;
}

// Lists the record's data fork, or its disk image when it has no data fork.
// Records with neither (a resource fork alone) hold nothing to list.
void ShrinkItArchive::addFile(const RecordHeader& header, const std::vector<Thread>& threads,
                              const std::vector<std::string>& parts)
{
    const auto find = [&](std::uint16_t kind) {
        return std::find_if(threads.begin(), threads.end(), [&](const Thread& t) {
            return t.header.threadClass == threadclass::data && t.header.kind == kind;
        });
    };
    auto thread = find(datakind::dataFork);
    StoredKind kind = StoredKind::file;
    if (thread == threads.end()) {
        thread = find(datakind::diskImage);
        kind = StoredKind::diskImage;
        if (thread == threads.end())
            return;
    }
    ArchivedFile file;
    file.thread = *thread;
    file.checkThreadCrc = header.version >= 3;
    const std::string label = "record " + shownPathOf(parts);
    std::uint64_t limit = maxFileLength;
    file.length = thread->header.threadEof;
    if (kind == StoredKind::diskImage) {
        // A disk record's size is its block count times its block size; some
        // writers leave the thread's own length at 0.
        const std::uint64_t blocks = header.auxType;
        const std::uint64_t blockSize = header.storageType;
        if (blocks != 0 && blockSize != 0)
            file.length = blocks * blockSize;
        limit = maxDiskLength;
    }
    const std::uint64_t stored = thread->header.compEof;
    if (file.length > limit)
        file.damage = label + " states a length of " + std::to_string(file.length) + " bytes, more than tunePorter reads";
    else if (thread->header.format == format::uncompressed && file.length > stored)
        file.damage = "damaged archive: " + label + " states " + std::to_string(file.length) + " bytes but stores " +
                      std::to_string(stored);
    else if (thread->offset > archive_.size() || archive_.size() - thread->offset < stored)
        file.damage = "damaged archive: " + label + " runs past the end of the archive";
    std::uint32_t folder = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        folder = folderNamed(folder, parts[i]);
    files_.push_back({parts.back(), folder, static_cast<std::uint16_t>(header.fileType & 0xFFFF), header.auxType,
                      file.length, kind});
    entries_.push_back(std::move(file));
}

StoredBytes ShrinkItArchive::readFile(std::size_t index) const
{
    if (index >= entries_.size())
        return {{}, "no file " + std::to_string(index) + " in the archive"};
    const ArchivedFile& file = entries_[index];
    if (!file.damage.empty())
        return {{}, file.damage};
    StoredBytes result = expand(index, static_cast<std::size_t>(file.length));
    if (result.ok() && file.checkThreadCrc &&
        crc16Ccitt(result.bytes.data(), result.bytes.size(), threadCrcSeed) != file.thread.header.crc)
        return {{}, "damaged archive: record " + pathOf(index) + " fails its CRC check"};
    return result;
}

StoredBytes ShrinkItArchive::readStart(std::size_t index, std::size_t count) const
{
    if (index >= entries_.size() || count >= entries_[index].length)
        return readFile(index);
    if (!entries_[index].damage.empty())
        return {{}, entries_[index].damage};
    return expand(index, count);
}

// The first `wanted` bytes of a deflate thread (a zlib stream, as NufxLib
// writes it) of `size` stored bytes that expands to `length`; never more than
// `length`. Read whole, the stream must end at exactly `length` bytes.
lzw::Expansion expandDeflate(const std::uint8_t* data, std::size_t size, std::size_t length, std::size_t wanted)
{
    lzw::Expansion result;
    const bool whole = wanted >= length;
    // One byte more than stated, read whole, shows a thread that expands past it.
    result.bytes.resize(whole ? length + 1 : wanted);
    const Inflation inflation = inflateInto(data, size, MAX_WBITS, result.bytes);
    const std::size_t produced = inflation.produced;
    if (!inflation.started)
        result.problem = "cannot be expanded: zlib failed to start";
    else if (inflation.damaged)
        result.problem = "has damaged compressed data";
    else if (produced > length)
        result.problem = "expands past its stated " + std::to_string(length) + " bytes";
    else if (produced < (whole ? length : wanted) || (whole && !inflation.ended))
        result.problem = "has compressed data that ends early";
    if (!result.ok())
        result.bytes.clear();
    else
        result.bytes.resize(produced);
    return result;
}

// The first `length` bytes of the thread of files()[index].
StoredBytes ShrinkItArchive::expand(std::size_t index, std::size_t length) const
{
    const ArchivedFile& file = entries_[index];
    const std::uint8_t* data = archive_.data() + file.thread.offset;
    const std::size_t stored = file.thread.header.compEof;
    const std::size_t whole = static_cast<std::size_t>(file.length);
    const std::uint16_t threadFormat = file.thread.header.format;
    lzw::Expansion expansion;
    switch (threadFormat) {
    case format::uncompressed: return {Bytes(data, data + length), {}};
    case format::lzw1: expansion = lzw::expandLzw1(data, stored, whole, length); break;
    case format::lzw2: expansion = lzw::expandLzw2(data, stored, whole, length); break;
    case format::deflate: expansion = expandDeflate(data, stored, whole, length); break;
    default:
        return {{}, "record " + pathOf(index) + " is compressed with " + formatName(threadFormat) +
                        ", which tunePorter does not read"};
    }
    if (!expansion.ok())
        return {{}, "damaged archive: record " + pathOf(index) + " " + expansion.problem};
    return {std::move(expansion.bytes), {}};
}

}  // namespace

bool mayBeShrinkItArchive(const Bytes& bytes)
{
    return hasBinaryIIHeader(bytes) || hasSignature(bytes, 0, masterSignature) ||
           hasSignature(bytes, selfExtractingOffset, masterSignature);
}

OpenedVolume openShrinkItArchive(Bytes archive)
{
    std::size_t start = 0;
    if (hasBinaryIIHeader(archive)) {
        start = sizeof(BinaryIIHeader);
        if (!hasSignature(archive, start, masterSignature)) {
            if (hasSignature(archive, start + selfExtractingOffset, masterSignature))
                return {nullptr, "GS/ShrinkIt self-extracting archives are not supported"};
            return {nullptr, "Binary II archives are not supported, only a ShrinkIt archive inside one"};
        }
    } else if (!hasSignature(archive, 0, masterSignature)) {
        if (hasSignature(archive, selfExtractingOffset, masterSignature))
            return {nullptr, "GS/ShrinkIt self-extracting archives are not supported"};
        return {};
    }
    return {std::make_unique<ShrinkItArchive>(std::move(archive), start), {}};
}

}  // namespace disks
