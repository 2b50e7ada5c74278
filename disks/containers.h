// Recognising what a file holds, whatever its name, and opening it: the
// wrappers that may lie around anything (MacBinary, gzip, AppleSingle), then
// the disk images (WOZ, DiskCopy 4.2, 2IMG, ProDOS and DOS order) and the
// archives (zip, ShrinkIt) tunePorter reads. openContainer (stored_volume.h)
// is the entry; these are its parts, for readers of nested containers.
#pragma once

#include "disks/expansion.h"
#include "disks/stored_volume.h"
#include "files/bytes_in_place.h"
#include "files/outside_names.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace disks {

// Containers inside containers are opened this deep at most (a zip holding
// a zip holding a gzip'd disk image is three), so that an archive that holds
// itself ends.
inline constexpr unsigned maxNesting = 6;

// What is left once the wrappers around a file are taken off.
struct Unwrapped {
    Bytes bytes;
    unsigned layers = 0;   // wrappers taken off
    std::string name;      // the name the innermost wrapper that gives one gives what it holds ("" when none)
    std::optional<std::uint16_t> fileType;  // the ProDOS type an AppleSingle wrapper keeps
    std::uint32_t auxType = 0;
    std::string damage;    // why a wrapper could not be taken off; bytes empty then
};

// Takes off every MacBinary, gzip and AppleSingle wrapper around `bytes`,
// outermost first, expanding within `budget`.
Unwrapped unwrap(Bytes bytes, ExpansionBudget& budget);

// Whether a file of `size` bytes that starts with `head` (its first
// containerHeadLength bytes, or all of it) is a disk image, an archive or a
// wrapper by its content, so that it is worth reading whole and opening.
inline constexpr std::size_t containerHeadLength = 4096;
bool looksLikeContainer(const Bytes& head, std::uint64_t size);

// The disk image in the file `file` (on disk; `head` is its start, at least
// containerHeadLength bytes or all of it), opened to be read in place when it
// is one whose blocks lie in the file as they are (ProDOS order, bare or in
// 2IMG) and nothing else (no wrapper, WOZ, DiskCopy image or archive) would
// take it first; none when it is not such a one, to be read whole and
// opened by openContainer, which gives the same volume either way.
std::optional<OpenedVolume> openDiskImageInPlace(const Bytes& head, std::shared_ptr<const BytesInPlace> file);
std::optional<OpenedContainer> openContainerInPlace(const Bytes& head, std::shared_ptr<const BytesInPlace> file);

// openContainer for a container found inside another one, `nesting` deep,
// within `budget`; `name` is its name there, which a file that only a
// wrapper held is listed under when the wrapper gives no name of its own.
OpenedContainer openNestedContainer(Bytes bytes, SharedBudget budget, unsigned nesting, const std::string& name);

}  // namespace disks
