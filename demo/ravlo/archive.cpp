/*
 * Lists and extracts 7z and zip archives, reporting any failure as text in `error`. KindOf reads
 * the opening bytes of an already open handle and rewinds it. 7z work then continues on that same
 * handle through the SDK's stream and capped allocator, while zip work closes the handle and lets
 * minizip reopen the file by its wide path through the file functions below. Both zip operations
 * share WalkZip, which turns each entry header into an ArchiveEntry and hands it to a callback
 * that either stores it or writes it below the destination.
 */
#include "demo/ravlo/archive.h"

#include <windows.h>

#include <7z.h>
#include <7zCrc.h>
#include <unzip.h>

#include <cstring>
#include <memory>

#include "common/text.h"
#include "common/unique_handle.h"
#include "payload/archive_extractor.h"
#include "payload/capped_allocator.h"
#include "payload/entry_path.h"
#include "payload/file_in_stream.h"

namespace ravlo::demo {
namespace {

enum class Kind { Unknown, SevenZip, Zip };

// Small archives only pass through this viewer; the limits keep a hostile header from reserving
// the whole address space, as in the installer.
constexpr size_t kSingleLimit = 64u << 20;
// In bytes: 64u << 20 is 67,108,864 (64 MiB) and 512u << 20 is 536,870,912 (512 MiB); List7z
// passes them to CappedAllocator in that order.
constexpr size_t kTotalLimit = 512u << 20;

// Reads up to six bytes from the current position, then rewinds to offset 0 so the caller's next
// reader starts at the signature; a failed read or rewind yields Unknown, a file under four bytes
// is always Unknown, and the 7z test needs all six bytes.
Kind KindOf(HANDLE file) {
    unsigned char head[6] = {};
    DWORD read = 0;
    LARGE_INTEGER zero{};
    if (!ReadFile(file, head, sizeof head, &read, nullptr) || !SetFilePointerEx(file, zero, nullptr, FILE_BEGIN))
        return Kind::Unknown;
    static const unsigned char k7z[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (read == 6 && std::memcmp(head, k7z, 6) == 0) return Kind::SevenZip;
    // A local header, or the end record of an empty zip.
    if (read >= 4 && head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6)))
        return Kind::Zip;
    return Kind::Unknown;
}

// Only read sharing is granted, so the open fails while another handle holds the archive for
// writing, and the callers report that as "cannot open".
unique_hfile OpenForReading(const std::wstring& path) {
    return unique_hfile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Appends one entry per stored file only when the database opens; on failure `entries` is left
// untouched and `error` carries the SDK result code.
bool List7z(HANDLE file, std::vector<ArchiveEntry>& entries, std::wstring& error) {
    // The SDK's CRC checks rely on this table, so it is built before any archive data is read.
    CrcGenerateTable();
    FileInStream in(file);
    // The same allocator is passed as both the main and the temporary allocator to SzArEx_Open and
    // SzArEx_Free, so the limits apply to both.
    CappedAllocator alloc(kSingleLimit, kTotalLimit);
    CLookToRead2 look;
    LookToRead2_CreateVTable(&look, False);
    // The 64 KiB lookahead buffer that `look` reads through; it is owned here and outlives every
    // use of `look` in this function.
    std::unique_ptr<Byte[]> buffer(new Byte[1 << 16]);
    look.buf = buffer.get();
    look.bufSize = 1 << 16;
    look.realStream = in.Sdk();
    LookToRead2_INIT(&look);
    CSzArEx db;
    SzArEx_Init(&db);
    SRes res = SzArEx_Open(&db, &look.vt, alloc.Sdk(), alloc.Sdk());
    if (res == SZ_OK) {
        for (UInt32 i = 0; i < db.NumFiles; ++i) {
            // The first call returns the name's length in UTF-16 units including its terminator; a
            // zero length still gets a one-unit buffer so data() is valid.
            const size_t units = SzArEx_GetFileNameUtf16(&db, i, nullptr);
            std::vector<UInt16> name(units ? units : 1);
            SzArEx_GetFileNameUtf16(&db, i, name.data());
            ArchiveEntry entry;
            // Drops the terminator: for "a/b" units is 4, three units are kept, and the slash then
            // becomes a backslash, giving a\b.
            entry.name.assign(name.begin(), name.end() - (units ? 1 : 0));
            for (auto& c : entry.name)
                if (c == L'/') c = L'\\';
            entry.folder = SzArEx_IsDir(&db, i) != 0;
            entry.size = SzArEx_GetFileSize(&db, i);
            entries.push_back(std::move(entry));
        }
    } else {
        error = L"the 7z archive cannot be read (code " + std::to_wstring(res) + L")";
    }
    // Runs on success and failure alike with the allocator that opened the database; SzArEx_Init
    // above leaves it in a state that can be freed even after a failed open.
    SzArEx_Free(&db, alloc.Sdk());
    return res == SZ_OK;
}

// minizip's 64-bit file functions over a wide path: the stock ones take an ANSI name.
voidpf ZipOpen(voidpf, const void* name, int) {
    // `name` is the wchar_t path that OpenZip hands to unzOpen2_64 as an opaque pointer, so the
    // wide string reaches CreateFileW unchanged.
    HANDLE h = CreateFileW(static_cast<const wchar_t*>(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // minizip tests the returned stream against null, so the invalid handle is turned into null.
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
uLong ZipRead(voidpf, voidpf stream, void* buf, uLong size) {
    DWORD read = 0;
    return ReadFile(stream, buf, size, &read, nullptr) ? read : 0;
}
// Archives are only read here; any write reports 0 bytes.
uLong ZipWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZipTell(voidpf, voidpf stream) {
    LARGE_INTEGER zero{}, pos{};
    // Tell is a zero-length move from the current position; -1 cast to ZPOS64_T signals failure.
    return SetFilePointerEx(stream, zero, &pos, FILE_CURRENT) ? pos.QuadPart : static_cast<ZPOS64_T>(-1);
}
long ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    // Maps minizip's seek origins to Windows move methods; any origin other than current or end
    // counts as from the start.
    const DWORD method = origin == ZLIB_FILEFUNC_SEEK_CUR ? FILE_CURRENT
                         : origin == ZLIB_FILEFUNC_SEEK_END ? FILE_END : FILE_BEGIN;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(stream, to, nullptr, method) ? 0 : -1;
}
// unzClose ends up here, so unique_zip's deleter is what closes the Windows handle.
int ZipClose(voidpf, voidpf stream) { return CloseHandle(stream) ? 0 : -1; }
int ZipError(voidpf, voidpf) { return 0; }

struct ZipCloser {
    void operator()(unzFile zip) const { unzClose(zip); }
};
using unique_zip = std::unique_ptr<void, ZipCloser>;

// Empty when the file cannot be opened or minizip does not accept it as a zip.
unique_zip OpenZip(const std::wstring& path) {
    // The order follows zlib_filefunc64_def: open, read, write, tell, seek, close, error, then a
    // null opaque pointer.
    zlib_filefunc64_def functions{ZipOpen, ZipRead, ZipWrite, ZipTell, ZipSeek, ZipClose, ZipError, nullptr};
    return unique_zip(unzOpen2_64(path.c_str(), &functions));
}

// Zip names are UTF-8 when the entry says so (flag bit 11), else in the OEM code page.
std::wstring ZipName(const char* raw, const unz_file_info64& info) {
    std::wstring name;
    if (info.flag & (1u << 11)) {
        name = Utf8ToWide(raw);
    } else {
        // With length -1 the count includes the terminator: a five-character name gives 6, the
        // buffer takes 6 and the resize drops back to 5. A failed count leaves the name empty.
        const int units = MultiByteToWideChar(CP_OEMCP, 0, raw, -1, nullptr, 0);
        if (units > 0) {
            name.resize(units);
            MultiByteToWideChar(CP_OEMCP, 0, raw, -1, name.data(), units);
            name.resize(units - 1);
        }
    }
    for (auto& c : name)
        if (c == L'/') c = L'\\';
    return name;
}

// Walks every entry of an open zip; `visit` returns false to stop with an error already set.
template <typename Visit>
bool WalkZip(unzFile zip, std::wstring& error, Visit visit) {
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        char raw[1024];
        // Only the name is fetched; the extra-field and comment buffers are skipped with null and
        // zero sizes.
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = L"a zip entry header cannot be read";
            return false;
        }
        ArchiveEntry entry;
        entry.name = ZipName(raw, info);
        // A trailing backslash, converted from the stored slash, marks a folder and is removed; an
        // empty name is never a folder.
        entry.folder = !entry.name.empty() && entry.name.back() == L'\\';
        if (entry.folder) entry.name.pop_back();
        entry.size = info.uncompressed_size;
        // A false from `visit` ends the walk at once, and the error text is the one the callback
        // set.
        if (!visit(entry)) return false;
        rc = unzGoToNextFile(zip);
    }
    // Any result other than end-of-list, including from the first unzGoToFirstFile, means the walk
    // failed.
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        error = L"the zip archive is damaged";
        return false;
    }
    return true;
}

// Entries are appended by copy as they are read, so those listed before a failure stay in
// `entries`.
bool ListZip(const std::wstring& path, std::vector<ArchiveEntry>& entries, std::wstring& error) {
    unique_zip zip = OpenZip(path);
    if (!zip) {
        error = L"the zip archive cannot be opened";
        return false;
    }
    return WalkZip(zip.get(), error, [&](const ArchiveEntry& e) {
        entries.push_back(e);
        return true;
    });
}

// Creates the first `count` folders, each being the prefix of path.full that ends at
// folderEnds[i], in the order folderEnds lists them; an existing folder is accepted, and any other
// failure stops at once.
bool CreateFolders(const EntryPath& path, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const std::wstring folder = path.full.substr(0, path.folderEnds[i]);
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

bool ExtractZip(const std::wstring& path, const std::wstring& destDir, std::wstring& error) {
    unique_zip zip = OpenZip(path);
    if (!zip) {
        error = L"the zip archive cannot be opened";
        return false;
    }
    return WalkZip(zip.get(), error, [&](const ArchiveEntry& e) {
        EntryPath target;
        // Any result other than Ok refuses the entry and ends the whole extraction, not just this
        // entry.
        if (MakeEntryPath(destDir, e.name, e.folder, target) != EntryPathResult::Ok) {
            error = L"refused entry name: " + e.name;
            return false;
        }
        if (!CreateFolders(target, target.folderEnds.size())) {
            error = L"cannot create the folder of " + e.name;
            return false;
        }
        // A folder entry gets its own directory, since an empty folder has no file whose parent
        // folders would create it.
        if (e.folder) {
            if (!CreateDirectoryW(target.full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                error = L"cannot create " + target.full;
                return false;
            }
            return true;
        }
        // The entry is opened before the output file is created, so an unreadable entry leaves no
        // empty file behind.
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
            error = L"cannot read " + e.name;
            return false;
        }
        // CREATE_ALWAYS replaces any file already at the target.
        unique_hfile out(CreateFileW(target.full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        bool ok = static_cast<bool>(out);
        char buffer[1 << 15];
        int got = 0;
        // unzReadCurrentFile returns the bytes read, 0 at the entry's end and a negative code on
        // error; the loop also stops when a write falls short.
        while (ok && (got = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
            DWORD written = 0;
            ok = WriteFile(out.get(), buffer, got, &written, nullptr) && written == static_cast<DWORD>(got);
        }
        // unzCloseCurrentFile checks the entry's CRC once all of it was read.
        const bool crcOk = unzCloseCurrentFile(zip.get()) == UNZ_OK;
        // Any of the three checks fails the entry; the current file is closed in every case, so
        // minizip is ready for the next entry or for unzClose.
        if (!ok || got < 0 || !crcOk) {
            error = L"cannot extract " + e.name;
            return false;
        }
        return true;
    });
}

}  // namespace

// For a 7z the handle opened here feeds the SDK directly; for a zip it is closed before minizip
// opens the file again by path.
bool ListArchive(const std::wstring& archive, std::vector<ArchiveEntry>& entries, std::wstring& error) {
    unique_hfile file = OpenForReading(archive);
    if (!file) {
        error = L"cannot open " + archive;
        return false;
    }
    switch (KindOf(file.get())) {
    case Kind::SevenZip:
        return List7z(file.get(), entries, error);
    case Kind::Zip:
        file.reset();
        return ListZip(archive, entries, error);
    default:
        error = L"not a 7z or zip archive: " + archive;
        return false;
    }
}

bool ExtractArchiveTo(const std::wstring& archive, const std::wstring& destDir, std::wstring& error) {
    unique_hfile file = OpenForReading(archive);
    if (!file) {
        error = L"cannot open " + archive;
        return false;
    }
    // The kind is checked before destDir is created, so a file that is no archive leaves no folder
    // behind.
    const Kind kind = KindOf(file.get());
    if (kind == Kind::Unknown) {
        error = L"not a 7z or zip archive: " + archive;
        return false;
    }
    // Only destDir itself is created, so its parent must already exist; an existing folder is
    // accepted.
    if (!CreateDirectoryW(destDir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = L"cannot create " + destDir;
        return false;
    }
    if (kind == Kind::Zip) {
        file.reset();
        return ExtractZip(archive, destDir, error);
    }
    // For a 7z the handle stays open and the SDK reads from it; the first callback ignores
    // whatever it is given.
    CrcGenerateTable();
    FileInStream in(file.get());
    // A file that cannot be created ends the extraction (code 2): the viewer does not retry.
    const SRes res = ExtractArchive(in.Sdk(), destDir, [](const std::wstring&) {},
                                    [](const std::wstring&, DWORD) { return 2; });
    if (res != SZ_OK) error = L"the 7z archive could not be extracted (code " + std::to_wstring(res) + L")";
    return res == SZ_OK;
}

}  // namespace ravlo::demo
