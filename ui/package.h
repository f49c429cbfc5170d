// The skin package: a ZIP archive held in memory whose entries are read by path.
#pragma once

#include <ioapi.h>

#include "common/unique_handle.h"
#include "ui/zip_memory_io.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravlo::ui {

// The key an entry is found by: `/` and `\` alike, no leading separator, case folded, so
// "Image\BkView.PNG" finds "image/bkview.png".
std::wstring NormalizeEntryPath(std::wstring_view path);

// Bytes one entry may declare once inflated; a larger entry is refused before it is read, and no
// entry is read beyond what it declares, so a small hostile package cannot exhaust the 32-bit
// address space.
constexpr size_t kMaxEntryBytes = 64u << 20;

struct unzfile_traits {
    using type = void*;  // minizip's unzFile
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept;
};
using unique_unzfile = unique_any<unzfile_traits>;

class Package {
public:
    // Opens the archive in a copy of `size` bytes at `data` (the caller may free its block).
    // Null, with `error` set, when the bytes are not a readable ZIP archive.
    static std::unique_ptr<Package> Open(const void* data, size_t size, std::wstring& error);
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool Contains(std::wstring_view path) const;
    // The whole inflated entry. False, with `error` naming the entry and the cause, for a missing,
    // encrypted, damaged or oversized entry. Packages are read on one thread at a time.
    bool Read(std::wstring_view path, std::string& bytes, std::wstring& error) const;
    // Entry names as stored (directories left out), in archive order.
    const std::vector<std::wstring>& EntryNames() const { return names_; }

private:
    Package() = default;

    std::vector<uint8_t> bytes_;
    mutable MemoryStream stream_;
    unique_unzfile zip_;
    struct Place {  // minizip's unz64_file_pos
        uint64_t directoryOffset;
        uint64_t index;
    };
    std::map<std::wstring, Place> entries_;
    std::vector<std::wstring> names_;
};

}  // namespace ravlo::ui
