#include "payload/archive_extractor.h"

#include <7z.h>
#include <7zCrc.h>

#include <memory>
#include <vector>

#include "common/unique_handle.h"
#include "log/trace.h"
#include "payload/archive_limits.h"
#include "payload/block_decoder.h"
#include "payload/capped_allocator.h"
#include "payload/entry_path.h"
#include "payload/trace_name.h"

namespace ravlo {
namespace {

constexpr size_t kLookAheadBytes = size_t{16} << 10;

// Refuses archives whose declared shape does not fit the process before anything is decoded.
bool WithinLimits(const CSzArEx& db) {
    if (db.NumFiles > kMaxEntries) {
        QEL_TRACE(L"Fun:%s, Description: %u entries, more than %u!\r\n", kUnCompressName, db.NumFiles, kMaxEntries);
        return false;
    }
    for (UInt32 folder = 0; folder < db.db.NumFolders; ++folder) {
        const UInt64 size = SzAr_GetFolderUnpackSize(&db.db, folder);
        if (size > kMaxSolidBlockBytes) {
            QEL_TRACE(L"Fun:%s, Description: block %u holds %I64u bytes, more than %u!\r\n", kUnCompressName,
                      folder, size, static_cast<unsigned>(kMaxSolidBlockBytes));
            return false;
        }
    }
    return true;
}

std::wstring EntryName(const CSzArEx& db, UInt32 index) {
    const size_t length = SzArEx_GetFileNameUtf16(&db, index, nullptr);  // with the terminator
    std::wstring name(length, L'\0');
    static_assert(sizeof(wchar_t) == sizeof(UInt16), "names are UTF-16");
    SzArEx_GetFileNameUtf16(&db, index, reinterpret_cast<UInt16*>(name.data()));
    name.resize(length != 0 ? length - 1 : 0);
    return name;
}

// Waits for the bytes of file entry `index` in its block (decoding the block when it is not the
// current one) and checks them against the entry's checksum.
SRes EntryBytes(const CSzArEx& db, UInt32 index, ILookInStreamPtr stream, CappedAllocator& alloc,
                std::unique_ptr<BlockDecoder>& block, FileEntry& entry) {
    const UInt32 folder = db.FileToFolder[index];
    if (folder == 0xFFFFFFFF) return SZ_OK;  // an empty file has no bytes in any block
    if (!block || block->Index() != folder) {
        block.reset();  // one block in memory at a time
        block = std::make_unique<BlockDecoder>(db, folder, stream, alloc);
    }
    const UInt64 offset = db.UnpackPositions[index] - db.UnpackPositions[db.FolderToFile[folder]];
    const UInt64 size = SzArEx_GetFileSize(&db, index);
    if (offset > block->Size() || size > block->Size() - offset) return SZ_ERROR_FAIL;
    const bool ownChecksum = SzBitWithVals_Check(&db.CRCs, index);
    // Without a checksum of its own, an entry is trusted only once the whole block has passed
    // the block's checksum (when there is one).
    const bool whole = !ownChecksum && SzBitWithVals_Check(&db.db.FolderCRCs, folder);
    const SRes res = block->WaitFor(static_cast<size_t>(offset + size), whole);
    if (res != SZ_OK) return res;
    entry.data = block->Data() + offset;
    entry.size = static_cast<size_t>(size);
    if (ownChecksum && CrcCalc(entry.data, entry.size) != db.CRCs.Vals[index]) return SZ_ERROR_CRC;
    return SZ_OK;
}

SRes ExtractEntries(const CSzArEx& db, ILookInStreamPtr stream, CappedAllocator& alloc, const std::wstring& destDir,
                    EntryWriter& writer) {
    std::unique_ptr<BlockDecoder> block;  // the current block; its worker stops when it goes
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
        const bool isFolder = SzArEx_IsDir(&db, i);
        const std::wstring name = EntryName(db, i);
        EntryPath path;
        switch (MakeEntryPath(destDir, name, isFolder, path)) {
            case EntryPathResult::Ok: break;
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
        FileEntry entry{};
        entry.attributes = attributes;
        if (!isFolder) {
            const SRes res = EntryBytes(db, i, stream, alloc, block, entry);
            if (res != SZ_OK) return res;
        }
        if (!writer.PrepareFolders(path)) return SZ_ERROR_ARCHIVE;
        if (isFolder) {
            if (!writer.CreateFolder(path.full)) return SZ_ERROR_ARCHIVE;
            continue;
        }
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
            case WriteOutcome::GiveUp:
            case WriteOutcome::WriteFailed: return SZ_ERROR_FAIL;
        }
    }
    return SZ_OK;
}

}  // namespace

SRes ExtractArchive(ISeekInStreamPtr stream, const std::wstring& destDir, const FileDoneCallback& onFileDone,
                    const CreateErrorCallback& onCreateError) {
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
    scope_exit freeDatabase([&] { SzArEx_Free(&db, alloc.Sdk()); });
    SRes res = SzArEx_Open(&db, &look.vt, alloc.Sdk(), alloc.Sdk());
    if (res == SZ_OK && !WithinLimits(db)) res = SZ_ERROR_MEM;
    if (res == SZ_OK) {
        alloc.SetSingleLimit(kMaxSolidBlockBytes);
        EntryWriter writer(onFileDone, onCreateError);
        res = ExtractEntries(db, &look.vt, alloc, destDir, writer);
    }
    if (alloc.Refused()) {
        QEL_TRACE(L"Fun:%s, Description: the archive asks for more memory than allowed!\r\n", kUnCompressName);
    }
    return res;
}

}  // namespace ravlo
