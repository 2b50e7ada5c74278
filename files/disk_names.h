// Names as files arrive from Apple IIgs disks. ProDOS and GS/OS look names up
// ignoring case, and the common extraction tools keep a file's ProDOS type in
// its host name as "#" and six hexadecimal digits (type, then aux type), as in
// "PIANO#d80002". These helpers let a song find its companion files on such a
// disk when no file carries the exact name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Length of the ProDOS type suffix ("#" and six hex digits) that ends the
// file-name part of `path`, or 0 when it has none.
std::size_t typeSuffixLength(std::string_view path);

// `path` without its type suffix.
std::string withoutTypeSuffix(std::string_view path);

// `name` with its ASCII letters in lower case, as ProDOS compares names.
std::string foldedName(std::string_view name);

// Whether directory entry `entry` stands for `name`: equal ignoring ASCII
// case, optionally followed by a type suffix.
bool standsFor(std::string_view entry, std::string_view name);

// The files that stand for `paths` (all in one directory) on an extracted
// disk, in the order to try them: for each path in turn, the entries of the
// directory that stand for its file-name part, in byte order. Each is the
// directory part as given followed by the entry. The directory is listed for
// each call, unless a KeptListings exists.
std::vector<std::string> looseMatches(const std::vector<std::string>& paths);

// The regular files (or links to them) of `directory` (the current directory
// when empty), sorted by byte value, from one fresh listing. While a
// KeptListings exists and no listing of the directory is kept yet, this
// listing is the one kept.
std::vector<std::string> listRegularFiles(const std::string& directory);

// Whether the kept listing of the directory of `path` is whole and has no
// entry of any kind named exactly (case-sensitively) like the file-name part
// of `path`: then the file need not be opened to know it is not there. False
// when no such listing is kept.
bool keptListingLacks(std::string_view path);

// Whether the kept listing of the directory of `path` has an entry named
// exactly like its file-name part; none when no whole listing of that
// directory is kept.
std::optional<bool> keptListingHolds(std::string_view path);

// Whether a KeptListings exists.
bool keepingListings();

// While one exists, looseMatches lists each directory at its first lookup and
// keeps that listing (or keeps the one listRegularFiles took); files that
// appear there meanwhile are not among the matches, and keptListingLacks
// answers from it. The batch keeps one for the whole run, so that looking for
// the bank of every song that has none does not list its directory once per
// song (whether the songs come from one wildcard or from many arguments), nor
// open every bank name a song may have. While one exists, the companion files
// a DirectoryFolder reads are kept too (readCompanion); they are forgotten
// with the last one.
class KeptListings {
public:
    KeptListings();
    ~KeptListings();
    KeptListings(const KeptListings&) = delete;
    KeptListings& operator=(const KeptListings&) = delete;
};
