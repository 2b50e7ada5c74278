// Names as files arrive from Apple IIgs disks. ProDOS and GS/OS look names up
// ignoring case, and the common extraction tools keep a file's ProDOS type in
// its host name as "#" and six hexadecimal digits (type, then aux type), as in
// "PIANO#d80002". These helpers let a song find its companion files on such a
// disk when no file carries the exact name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Length of the ProDOS type suffix ("#" and six hex digits) that ends the
// file-name part of `path`, or 0 when it has none.
std::size_t typeSuffixLength(std::string_view path);

// `path` without its type suffix.
std::string withoutTypeSuffix(std::string_view path);

// Whether directory entry `entry` stands for `name`: equal ignoring ASCII
// case, optionally followed by a type suffix.
bool standsFor(std::string_view entry, std::string_view name);

// The files that stand for `paths` (all in one directory) on an extracted
// disk, in the order to try them: for each path in turn, the entries of the
// directory that stand for its file-name part, in byte order. Each is the
// directory part as given followed by the entry. The directory is listed for
// each call, unless a KeptListings exists.
std::vector<std::string> looseMatches(const std::vector<std::string>& paths);

// While one exists, looseMatches lists each directory at its first lookup and
// keeps that listing; files that appear there meanwhile are not among the
// matches. The batch keeps one for the whole run, so that looking for the
// bank of every song that has none does not list its directory once per song
// (whether the songs come from one wildcard or from many arguments).
class KeptListings {
public:
    KeptListings();
    ~KeptListings();
    KeptListings(const KeptListings&) = delete;
    KeptListings& operator=(const KeptListings&) = delete;
};
