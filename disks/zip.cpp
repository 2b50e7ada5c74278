#include "disks/zip.h"

#include "disks/apple_single.h"
#include "disks/containers.h"
#include "disks/inflate.h"
#include "disks/prodos_layout.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace disks::zip {

namespace {

constexpr std::size_t longestComment = 0xFFFF;

using prodos::recordAt;

struct Member {
    std::string name;        // as stored
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t headerOffset = 0;
    std::uint64_t dataOffset = 0;
    bool appleSingle = false;  // the listed file is the data fork inside
};

// The member's name as a path of folders: empty parts (a leading "/",
// "a//b") dropped, each part made safe; none when a part is "." or "..".
std::optional<std::string> memberPath(const std::string& name)
{
    std::string path;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part == "." || part == "..")
            return std::nullopt;
        if (part.empty())
            continue;
        if (!path.empty())
            path += '/';
        path += safeNamePart(part);
    }
    return path;
}

class ZipArchive final : public StoredVolume {
public:
    ZipArchive(Bytes archive, SharedBudget budget, unsigned nesting)
        : archive_(std::move(archive)), budget_(std::move(budget)), nesting_(nesting)
    {
    }

    // Reads the central directory; false (with `refusal_` set) when there is
    // none to read.
    bool readCatalogue()
    {
        const auto end = findEnd();
        if (!end) {
            refusal_ = "the zip archive has no end of central directory record";
            return false;
        }
        const EndOfCentralDirectory record = recordAt<EndOfCentralDirectory>(archive_.data() + *end);
        if (record.centralDirectoryOffset == zip64Marker || record.entries == 0xFFFF) {
            refusal_ = "Zip64 archives are not supported";
            return false;
        }
        if (record.diskNumber != 0 || record.centralDirectoryDisk != 0) {
            refusal_ = "zip archives split over several files are not supported";
            return false;
        }
        const std::uint64_t start = record.centralDirectoryOffset;
        if (start > *end || record.centralDirectorySize > *end - start) {
            refusal_ = "the zip archive's central directory lies outside it";
            return false;
        }
        readEntries(static_cast<std::size_t>(start), static_cast<std::size_t>(*end), record.entries);
        dropOverlaps();
        list();
        return true;
    }

    const std::string& refusal() const { return refusal_; }

    OpenedVolume openMember(std::size_t index) const override
    {
        StoredBytes stored = read(index);
        if (!stored.ok())
            return {nullptr, stored.damage};
        OpenedContainer opened =
            openNestedContainer(std::move(stored.bytes), budget_, nesting_ + 1, files_[index].name);
        return std::move(opened.opened);
    }

protected:
    StoredBytes readFile(std::size_t index) const override
    {
        const Member& member = members_[listed_[index]];
        StoredBytes expanded = expand(member);
        if (!expanded.ok() || !member.appleSingle)
            return expanded;
        applesingle::Contents contents = applesingle::contents(expanded.bytes);
        if (!contents.damage.empty())
            return {{}, "member " + shownPath(member.name) + ": " + contents.damage};
        return {std::move(contents.dataFork), {}};
    }

private:
    std::optional<std::size_t> findEnd() const
    {
        if (archive_.size() < sizeof(EndOfCentralDirectory))
            return std::nullopt;
        const std::size_t last = archive_.size() - sizeof(EndOfCentralDirectory);
        const std::size_t first = last > longestComment ? last - longestComment : 0;
        for (std::size_t at = last + 1; at-- > first;)
            if (readLe32(archive_.data() + at) == endSignature)
                return at;
        return std::nullopt;
    }

    void readEntries(std::size_t at, std::size_t end, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (at + sizeof(CentralEntry) > end || readLe32(archive_.data() + at) != centralSignature) {
                note("the zip archive's central directory ends after " + std::to_string(i) + " of its " +
                                  std::to_string(count) + " members");
                return;
            }
            const CentralEntry entry = recordAt<CentralEntry>(archive_.data() + at);
            const std::size_t nameAt = at + sizeof(CentralEntry);
            const std::size_t next = nameAt + entry.nameLength + entry.extraLength + entry.commentLength;
            if (next > end) {
                note("the zip archive's central directory ends inside member " + std::to_string(i + 1));
                return;
            }
            at = next;
            Member member;
            member.name.assign(reinterpret_cast<const char*>(archive_.data() + nameAt), entry.nameLength);
            member.method = entry.method;
            member.flags = entry.flags;
            member.crc = entry.crc;
            member.compressedSize = entry.compressedSize;
            member.size = entry.size;
            member.headerOffset = entry.localHeaderOffset;
            if (member.name.empty() || member.name.back() == '/' || applesingle::isAppleDoubleName(member.name))
                continue;
            if (member.size == zip64Marker || member.compressedSize == zip64Marker ||
                member.headerOffset == zip64Marker) {
                note("member " + shownPath(member.name) + " is a Zip64 member, which tunePorter does not read");
                continue;
            }
            if (!memberPath(member.name)) {
                note("member " + shownPath(member.name) + " has a name that leaves its folder");
                continue;
            }
            if (member.size > maxExpandedFile) {
                note("member " + shownPath(member.name) + " would expand to " + std::to_string(member.size) +
                                  " bytes, past 32 MB");
                continue;
            }
            if (!budget_->take(member.size)) {
                note("the zip archive's members would expand past 1 GB: member " + shownPath(member.name) +
                                  " and the " + std::to_string(count - i - 1) + " after it are not read");
                return;
            }
            if (!locateData(member))
                continue;
            members_.push_back(std::move(member));
        }
    }

    // The member's data, after its local header; false (and damage) when it
    // does not lie inside the archive.
    bool locateData(Member& member)
    {
        const std::uint64_t at = member.headerOffset;
        if (at > archive_.size() || archive_.size() - at < sizeof(LocalHeader) ||
            readLe32(archive_.data() + at) != localSignature) {
            note("member " + shownPath(member.name) + " has no local header where the archive places it");
            return false;
        }
        const LocalHeader header = recordAt<LocalHeader>(archive_.data() + at);
        member.dataOffset = at + sizeof(LocalHeader) + header.nameLength + header.extraLength;
        if (member.dataOffset > archive_.size() || member.compressedSize > archive_.size() - member.dataOffset) {
            note("the data of member " + shownPath(member.name) + " runs past the end of the archive");
            return false;
        }
        return true;
    }

    // A member's bytes belong to it alone: one whose header or data overlaps
    // a member earlier in the archive is damage and is left out.
    void dropOverlaps()
    {
        std::vector<std::size_t> order(members_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return members_[a].headerOffset < members_[b].headerOffset;
        });
        std::vector<bool> dropped(members_.size());
        std::uint64_t claimedTo = 0;
        std::size_t claimedBy = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Member& member = members_[order[k]];
            if (k > 0 && member.headerOffset < claimedTo) {
                note("member " + shownPath(member.name) + " overlaps member " +
                                  shownPath(members_[claimedBy].name));
                dropped[order[k]] = true;
                continue;
            }
            claimedTo = member.dataOffset + member.compressedSize;
            claimedBy = order[k];
        }
        std::vector<Member> kept;
        for (std::size_t i = 0; i < members_.size(); ++i)
            if (!dropped[i])
                kept.push_back(std::move(members_[i]));
        members_ = std::move(kept);
    }

    // The files: every member under its path, AppleSingle members under the
    // name they stand for, and containers as disk images. Each member is
    // expanded once here and checked against its CRC, so that a damaged one
    // is told about whatever it holds; it is not listed.
    void list()
    {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            Member& member = members_[i];
            StoredBytes whole = expand(member);
            if (!whole.ok()) {
                note(std::move(whole.damage));
                continue;
            }
            StoredFile file;
            std::string path = *memberPath(member.name);
            file.length = member.size;
            if (applesingle::isAppleSingle(whole.bytes)) {
                applesingle::Contents contents = applesingle::contents(whole.bytes);
                if (!contents.damage.empty()) {
                    note("member " + shownPath(member.name) + ": " + contents.damage);
                    continue;
                }
                member.appleSingle = true;
                const std::string folder = folderOf(path);
                const std::string name = applesingle::withoutAsExtension(nameOf(path));
                path = folder.empty() ? name : folder + "/" + name;
                file.fileType = contents.fileType.value_or(0);
                file.auxType = contents.auxType;
                file.length = contents.dataFork.size();
                whole.bytes = std::move(contents.dataFork);
            }
            const std::size_t head = std::min(whole.bytes.size(), containerHeadLength);
            if (nesting_ < maxNesting &&
                looksLikeContainer(Bytes(whole.bytes.begin(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(head)),
                                   whole.bytes.size()))
                file.kind = StoredKind::diskImage;
            file.folder = folderAt(folderOf(path));
            file.name = nameOf(path);
            files_.push_back(std::move(file));
            listed_.push_back(i);
        }
    }

    // The member's bytes, checked against its stated size and CRC.
    StoredBytes expand(const Member& member) const
    {
        const std::string name = "member " + shownPath(member.name);
        if (member.flags & encryptedFlag)
            return {{}, name + " is encrypted, which tunePorter does not read"};
        const std::uint8_t* data = archive_.data() + member.dataOffset;
        StoredBytes result;
        if (member.method == method::stored) {
            if (member.compressedSize != member.size)
                return {{}, name + " is stored with a size that is not its length"};
            result.bytes.assign(data, data + member.size);
        } else if (member.method == method::deflated) {
            result = inflateMember(member);
            if (!result.ok())
                return result;
        } else {
            return {{}, name + " is compressed with method " + std::to_string(member.method) +
                            ", which tunePorter does not read"};
        }
        if (static_cast<std::uint32_t>(crc32(0L, result.bytes.data(), static_cast<uInt>(result.bytes.size()))) !=
            member.crc)
            return {{}, name + " fails its CRC check"};
        return result;
    }

    StoredBytes inflateMember(const Member& member) const
    {
        const std::string name = "member " + shownPath(member.name);
        // One byte more than stated shows a member that expands past its stated size.
        const std::size_t length = static_cast<std::size_t>(member.size);
        Bytes out(length + 1);
        const Inflation inflation = inflateInto(archive_.data() + member.dataOffset,
                                                static_cast<std::size_t>(member.compressedSize), -MAX_WBITS, out);
        const std::size_t produced = inflation.produced;
        if (!inflation.started)
            return {{}, "zlib failed to start expanding " + name};
        if (inflation.damaged)
            return {{}, name + " is damaged: its deflated data cannot be expanded"};
        if (produced > length)
            return {{}, name + " expands to more than its stated " + std::to_string(member.size) + " bytes"};
        if (produced < length)
            return {{}, name + " expands to fewer than its stated " + std::to_string(member.size) + " bytes"};
        out.resize(produced);
        return {std::move(out), {}};
    }

    Bytes archive_;
    SharedBudget budget_;
    unsigned nesting_;
    std::string refusal_;
    std::vector<Member> members_;
    std::vector<std::size_t> listed_;  // files_[i] is members_[listed_[i]]
};

}  // namespace

bool isZip(const Bytes& file)
{
    return file.size() >= 4 && (readLe32(file.data()) == localSignature || readLe32(file.data()) == endSignature);
}

OpenedVolume openZipArchive(Bytes archive, SharedBudget budget, unsigned nesting)
{
    auto zip = std::make_unique<ZipArchive>(std::move(archive), std::move(budget), nesting);
    if (!zip->readCatalogue())
        return {nullptr, zip->refusal()};
    return {std::move(zip), {}};
}

}  // namespace disks::zip
