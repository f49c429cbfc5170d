/*
 * Opens a ZIP skin package held in memory and reads its entries by name. Open copies the bytes
 * into the package and opens them through minizip with in-memory file functions. It walks the
 * central directory once, recording each file entry's directory position under its normalised
 * name. Contains and Read look names up in that map. Read seeks back to the recorded position,
 * refuses encrypted or oversized entries, and inflates the data with CRC and size checks.
 */
#include "ui/package.h"

#include <unzip.h>
#include <windows.h>

#include "common/text.h"

namespace ravlo::ui {
namespace {

constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uLong kEncryptedFlag = 1u << 0;

// A stored name in UTF-8 when the archive says so or the bytes are UTF-8 anyway (many archivers
// write UTF-8 without the flag), else in the DOS code page ZIP defines.
std::wstring DecodeName(const std::string& raw, uLong flags) {
    if ((flags & kUtf8NameFlag) || IsValidUtf8(raw.data(), raw.size())) {
        return Utf8ToWide(raw.data(), raw.size());
    }
    // Measures first, then converts into a buffer of that length. A failed measure yields an empty
    // name, which Open skips just as it skips folders.
    int n = MultiByteToWideChar(437, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(437, 0, raw.data(), static_cast<int>(raw.size()), out.data(), n);
    return out;
}

std::wstring Quoted(std::wstring_view path) { return L"\"" + std::wstring(path) + L"\""; }

}  // namespace

// Makes lookups independent of separator, leading slashes and case: "\Image\Bk.PNG" becomes
// "image/bk.png", and a path of only slashes becomes empty.
std::wstring NormalizeEntryPath(std::wstring_view path) {
    std::wstring out(path);
    for (wchar_t& c : out) {
        if (c == L'\\') c = L'/';
    }
    size_t start = out.find_first_not_of(L'/');
    out.erase(0, start == std::wstring::npos ? out.size() : start);
    if (!out.empty()) {
        LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, out.data(), static_cast<int>(out.size()), out.data(),
                     static_cast<int>(out.size()));
    }
    return out;
}

std::unique_ptr<Package> Package::Open(const void* data, size_t size, std::wstring& error) {
    std::unique_ptr<Package> p(new Package());
    if (data == nullptr || size == 0) {
        error = L"the skin package is empty";
        return nullptr;
    }
    const auto* first = static_cast<const uint8_t*>(data);
    // stream_ is set to this owned copy rather than to the caller's buffer.
    p->bytes_.assign(first, first + size);
    p->stream_.data = p->bytes_.data();
    p->stream_.size = p->bytes_.size();
    zlib_filefunc64_def functions = MemoryFileFunctions(&p->stream_);
    p->zip_.reset(unzOpen2_64("skin", &functions));
    if (!p->zip_.get()) {
        error = L"the skin package is not a ZIP archive (no readable central directory)";
        return nullptr;
    }
    int rc = unzGoToFirstFile(p->zip_.get());
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(p->zip_.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = L"the skin package's directory is damaged";
            return nullptr;
        }
        std::string raw(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
        std::wstring entry = DecodeName(raw, info.flag);
        // Names ending in a separator are folders and are not recorded.
        if (!entry.empty() && entry.back() != L'/' && entry.back() != L'\\') {
            unz64_file_pos pos{};
            // The directory position lets Read jump back to this entry without walking the
            // directory again.
            unzGetFilePos64(p->zip_.get(), &pos);
            // Of two entries with one name (or names differing only in case) the first is kept.
            if (p->entries_.emplace(NormalizeEntryPath(entry), Place{pos.pos_in_zip_directory, pos.num_of_file}).second) p->names_.push_back(entry);
        }
        rc = unzGoToNextFile(p->zip_.get());
    }
    // The walk must stop at the end of the list; any other code means the directory could not be
    // read through.
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        error = L"the skin package's directory is damaged";
        return nullptr;
    }
    return p;
}

void unzfile_traits::close(type h) noexcept { unzClose(h); }

bool Package::Contains(std::wstring_view path) const { return entries_.count(NormalizeEntryPath(path)) != 0; }

bool Package::Read(std::wstring_view path, std::string& bytes, std::wstring& error) const {
    bytes.clear();
    auto it = entries_.find(NormalizeEntryPath(path));
    if (it == entries_.end()) {
        error = L"the skin package has no entry " + Quoted(path);
        return false;
    }
    unz64_file_pos pos{it->second.directoryOffset, it->second.index};
    unz_file_info64 info{};
    if (unzGoToFilePos64(zip_.get(), &pos) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip_.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        error = L"the skin package's entry " + Quoted(path) + L" cannot be located";
        return false;
    }
    if (info.flag & kEncryptedFlag) {
        error = L"the skin package's entry " + Quoted(path) + L" is encrypted";
        return false;
    }
    // The declared size is checked before anything is allocated or inflated.
    if (info.uncompressed_size > kMaxEntryBytes) {
        error = L"the skin package's entry " + Quoted(path) + L" is larger than 64 MiB";
        return false;
    }
    if (unzOpenCurrentFile(zip_.get()) != UNZ_OK) {
        error = L"the skin package's entry " + Quoted(path) + L" cannot be opened (unknown method or damaged header)";
        return false;
    }
    // minizip reads no further than the size the headers declare, which is bounded above.
    bytes.reserve(static_cast<size_t>(info.uncompressed_size));
    char buffer[16384];
    int n = 0;
    while ((n = unzReadCurrentFile(zip_.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    // The entry is closed whatever the read returned, and the close result reports a CRC mismatch.
    int closed = unzCloseCurrentFile(zip_.get());
    // The checks run in order: an inflate error first, then the CRC, then the byte count against
    // the declared size. Any failure leaves `bytes` empty.
    if (n < 0) {
        error = L"the skin package's entry " + Quoted(path) + L" is damaged (inflate failed)";
    } else if (closed == UNZ_CRCERROR) {
        error = L"the skin package's entry " + Quoted(path) + L" is damaged (CRC mismatch)";
    } else if (bytes.size() != info.uncompressed_size) {
        error = L"the skin package's entry " + Quoted(path) + L" is damaged (size mismatch)";
    } else {
        return true;
    }
    bytes.clear();
    return false;
}

}  // namespace ravlo::ui
