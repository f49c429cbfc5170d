// Reading the two archive kinds the product opens: 7z (through the installer's own extraction
// code) and zip (through minizip). The kind is told by the file's signature, not its extension.
#pragma once

#include <string>
#include <vector>

namespace ravlo::demo {

struct ArchiveEntry {
    std::wstring name;  // as stored, with "\" between components
    bool folder = false;
    unsigned long long size = 0;
};

// Every entry of the archive, in stored order. False with `error` set when the file is no
// archive of a known kind or cannot be read.
bool ListArchive(const std::wstring& archive, std::vector<ArchiveEntry>& entries, std::wstring& error);

// Writes every entry below `destDir` (created when missing). Names that could leave `destDir`
// are refused; false with `error` set on the first failure (entries written before it stay).
bool ExtractArchiveTo(const std::wstring& archive, const std::wstring& destDir, std::wstring& error);

}  // namespace ravlo::demo
