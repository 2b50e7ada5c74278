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

// Whether directory entry `entry` stands for `name`: equal ignoring ASCII
// case, optionally followed by a type suffix.
bool standsFor(std::string_view entry, std::string_view name);

// For each of `paths` in turn (all in one directory), the first entry of that
// directory in byte order that stands for its file-name part; the first path
// that has one wins. Returns the directory part as given followed by that
// entry, or nothing. The directory is listed once.
std::optional<std::string> findLooseMatch(const std::vector<std::string>& paths);
