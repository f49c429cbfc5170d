/*
 * Opens a 7z archive through a look-ahead buffer over the caller's stream, refuses it if it has
 * too many entries or uses a block method that is not supported, then walks its entries in archive
 * order. Each name becomes a path below the destination, folders are created, and files go to the
 * EntryWriter with a fill callback that draws their bytes from a BlockReader. One CappedAllocator
 * serves every allocation, and its single-allocation cap is raised only after the database is
 * read. The first failing entry ends the walk with its status.
 */
#include "payload/archive_extractor.h"

#include <7z.h>
#include <7zCrc.h>

#include <memory>
#include <vector>

#include "common/unique_handle.h"
#include "log/trace.h"
#include "payload/archive_limits.h"
#include "payload/block_methods.h"
#include "payload/block_reader.h"
#include "payload/capped_allocator.h"
#include "payload/entry_path.h"
#include "payload/trace_name.h"

namespace ravlo {
namespace {

constexpr size_t kLookAheadBytes = size_t{16} << 10;

// Refuses archives whose declared shape does not fit the process before anything is decoded.
bool WithinLimits(const CSzArEx& db) {
    // Only the entry count is checked here: with kMaxEntries at 1048576, an archive of 1048577
    // entries is refused, and ExtractArchive reports it as SZ_ERROR_MEM.
    if (db.NumFiles > kMaxEntries) {
        QEL_TRACE(L"Fun:%s, Description: %u entries, more than %u!\r\n", kUnCompressName, db.NumFiles, kMaxEntries);
        return false;
    }
    return true;
}

std::wstring EntryName(const CSzArEx& db, UInt32 index) {
    // Called without a buffer it only measures, counting UTF-16 units with the terminator: a name
    // "ab" gives 3, the string is filled in place and then cut to 2, and a length of 0 gives an
    // empty name.
    const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);  // with the terminator
    std::wstring name(length, L'\0');
    static_assert(sizeof(wchar_t) == sizeof(UInt16), "names are UTF-16");
    SzArEx_GetFileNameUtf16(&db, index, reinterpret_cast<UInt16*>(name.data()));
    name.resize(length != 0 ? length - 1 : 0);
    return name;
}

SRes ExtractEntries(const CSzArEx& db, ILookInStreamPtr stream, CappedAllocator& alloc, BlockPipeline& pipeline,
                    const std::wstring& destDir, EntryWriter& writer) {
    BlockReader blocks(db, stream, alloc, pipeline);
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
        const bool isFolder = SzArEx_IsDir(&db, i);
        const std::wstring name = EntryName(db, i);
        EntryPath path;
        // Every name is checked before anything touches the disk; any result other than Ok ends
        // the walk with SZ_ERROR_ARCHIVE, except a folder entry naming the destination itself.
        switch (MakeEntryPath(destDir, name, isFolder, path)) {
            case EntryPathResult::Ok: break;
            case EntryPathResult::Destination:
                // "." or "./" as a folder entry is the destination, which exists: nothing to do.
                // As a file it would replace the destination, which is never done.
                if (isFolder) continue;
                [[fallthrough]];
            case EntryPathResult::Unsafe:
                QEL_TRACE(L"Fun:%s, Description: entry name %s is not a plain path below the folder!\r\n",
                          kUnCompressName, name.c_str());
                return SZ_ERROR_ARCHIVE;
            case EntryPathResult::TooLong:
                QEL_TRACE(L"Fun:%s, Description: entry %s makes a path too long to create!\r\n", kUnCompressName,
                          name.c_str());
                return SZ_ERROR_ARCHIVE;
        }
        const DWORD attributes = SzBitWithVals_Check(&db.Attribs, i) ? db.Attribs.Vals[i] : 0;
        if (IsLinkEntry(attributes)) {
            QEL_TRACE(L"Fun:%s, Description: entry %s is a link, not extracted!\r\n", kUnCompressName, name.c_str());
            return SZ_ERROR_ARCHIVE;
        }
        if (!writer.PrepareFolders(path)) return SZ_ERROR_ARCHIVE;
        if (isFolder) {
            if (!writer.CreateFolder(path.full)) return SZ_ERROR_ARCHIVE;
            continue;
        }
        // Set from inside the fill callback through the reference capture, so that after WriteFile
        // the block reader's own status can be returned; the callback's bool only tells the writer
        // whether to go on.
        SRes bytes = SZ_OK;
        FileEntry entry{};
        entry.attributes = attributes;
        entry.fill = [&](HANDLE file) {
            bytes = blocks.Fill(i, file);
            return bytes == SZ_OK;
        };
        // Lives to the end of this iteration, so the pointer kept in entry stays valid throughout
        // WriteFile; without a stored time that pointer stays null.
        FILETIME modified{};
        if (SzBitWithVals_Check(&db.MTime, i)) {
            modified.dwLowDateTime = db.MTime.Vals[i].Low;
            modified.dwHighDateTime = db.MTime.Vals[i].High;
            entry.modified = &modified;
        }
        switch (writer.WriteFile(path, entry)) {
            case WriteOutcome::Written:
            case WriteOutcome::Skipped: break;  // skipping is the script's choice, not a failure
            case WriteOutcome::Unsafe: return SZ_ERROR_ARCHIVE;
            // Any other status from the fill, such as SZ_ERROR_DATA or SZ_ERROR_CRC, is returned
            // unchanged.
            case WriteOutcome::BytesFailed:
                return bytes == SZ_ERROR_WRITE ? SZ_ERROR_FAIL : bytes;  // a refused write is the file's failure
            case WriteOutcome::GiveUp:
            case WriteOutcome::WriteFailed: return SZ_ERROR_FAIL;
        }
    }
    return SZ_OK;
}

}  // namespace

SRes ExtractArchive(ISeekInStreamPtr stream, const std::wstring& destDir, const FileDoneCallback& onFileDone,
                    const CreateErrorCallback& onCreateError, const OpenReader& openReader) {
    CappedAllocator alloc(kMaxHeaderAllocationBytes, kMaxDecoderBytes);
    std::vector<Byte> lookAhead(kLookAheadBytes);
    CLookToRead2 look;
    LookToRead2_CreateVTable(&look, False);
    look.buf = lookAhead.data();
    look.bufSize = lookAhead.size();
    look.realStream = stream;
    LookToRead2_INIT(&look);

    CrcGenerateTable();
    CSzArEx db;
    SzArEx_Init(&db);
    // SzArEx_Init makes this free valid even when the open fails part way; it runs on every
    // return, after the writer and pipeline built on the database in the block below are gone, and
    // alloc, declared first, outlives it.
    scope_exit freeDatabase([&] { SzArEx_Free(&db, alloc.Sdk()); });
    SRes res = SzArEx_Open(&db, &look.vt, alloc.Sdk(), alloc.Sdk());
    if (res == SZ_ERROR_UNSUPPORTED) {
        QEL_TRACE(L"Fun:%s, Description: the archive's header is packed with a method that is not supported "
                  L"(encrypted names?), nothing extracted!\r\n", kUnCompressName);
    }
    if (res == SZ_OK && !WithinLimits(db)) res = SZ_ERROR_MEM;
    UInt32 folder = 0, method = 0;
    // Every block is checked before any entry is written, so such an archive extracts nothing
    // rather than stopping part way.
    if (res == SZ_OK && !AllMethodsSupported(db.db, folder, method)) {
        QEL_TRACE(L"Fun:%s, Description: block %u uses method %08X (encrypted or unknown), nothing extracted!\r\n",
                  kUnCompressName, folder, method);
        res = SZ_ERROR_UNSUPPORTED;
    }
    if (res == SZ_OK) {
        // Raised only now, so header allocations stay under 64 MiB while dictionaries and whole
        // blocks may take up to 512 MiB.
        alloc.SetSingleLimit(kMaxWholeBlockBytes);
        EntryWriter writer(onFileDone, onCreateError);
        BlockPipeline pipeline(db, openReader, alloc);
        res = ExtractEntries(db, &look.vt, alloc, pipeline, destDir, writer);
    }
    if (alloc.Refused()) {
        QEL_TRACE(L"Fun:%s, Description: the archive asks for more memory than allowed!\r\n", kUnCompressName);
    }
    return res;
}

}  // namespace ravlo
