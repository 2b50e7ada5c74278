// Helpers on path names and opening files, shared by the readers and the writer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Position in `path` where its file-name part begins: after the last "/", else
// 0. Only "/" separates folders here; a backslash is an ordinary character.
std::size_t fileNamePart(std::string_view path);

// Position of the extension's dot: the last "." of the path, unless it lies
// before the file-name part. A dot starting the file-name part counts.
std::optional<std::size_t> fileExtension(std::string_view path);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `name` with the standard buffered open. Opening never waits (a FIFO
// with no writer opens at once, and reads as empty). A directory never opens
// for reading: it is reported as a file that could not be opened.
File openFile(const std::string& name, const char* mode);
