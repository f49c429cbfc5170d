#include "payload/block_reader.h"

#include <7zCrc.h>

#include <algorithm>

namespace ravlo {
namespace {

constexpr size_t kWriteChunk = size_t{4} << 20;

bool WriteAll(HANDLE file, const Byte* data, size_t size) {
    DWORD written = 0;
    return ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

BlockReader::BlockReader(const CSzArEx& db, ILookInStreamPtr stream, CappedAllocator& alloc, BlockPipeline& pipeline)
    : db_(db), stream_(stream), alloc_(alloc), pipeline_(pipeline) {}

BlockReader::~BlockReader() { LeaveWhole(); }

SRes BlockReader::Fill(UInt32 index, HANDLE file) {
    const UInt32 folder = db_.FileToFolder[index];
    if (folder == 0xFFFFFFFF) return SZ_OK;  // an empty file has no bytes in any block
    const UInt64 offset = db_.UnpackPositions[index] - db_.UnpackPositions[db_.FolderToFile[folder]];
    const UInt64 size = SzArEx_GetFileSize(&db_, index);
    const bool ownChecksum = SzBitWithVals_Check(&db_.CRCs, index);
    const UInt32 expected = ownChecksum ? db_.CRCs.Vals[index] : 0;
    if (whole_ && wholeFolder_ == folder) return FillWhole(offset, size, ownChecksum, expected, file);
    LeaveWhole();
    if (!pipeline_.Handles(folder)) return FillStreamed(folder, offset, size, ownChecksum, expected, file);
    if (streamed_) {
        streamed_.reset();
        pipeline_.SetWriterStreaming(false);
    }
    whole_ = true;
    wholeFolder_ = folder;
    wholeStatus_ = pipeline_.Wait(folder, wholeData_, wholeSize_);
    return FillWhole(offset, size, ownChecksum, expected, file);
}

SRes BlockReader::FillStreamed(UInt32 folder, UInt64 offset, UInt64 size, bool ownChecksum, UInt32 expected,
                               HANDLE file) {
    if (!streamed_ || streamed_->Index() != folder || streamed_->Position() > offset) {
        streamed_.reset();  // one streamed block at a time; its worker stops when it goes
        pipeline_.SetWriterStreaming(true);
        streamed_ = std::make_unique<BlockStream>(db_, folder, stream_, alloc_);
    }
    SRes res = streamed_->SkipTo(offset);  // past entries that were skipped
    if (res != SZ_OK) return res;
    UInt32 crc = CRC_INIT_VAL;
    for (UInt64 left = size; left != 0;) {
        const Byte* data = nullptr;
        size_t got = 0;
        res = streamed_->Next(data, got, static_cast<size_t>(std::min<UInt64>(left, kWriteChunk)));
        if (res != SZ_OK) return res;
        if (got == 0) return SZ_ERROR_DATA;  // the block ended inside the entry
        if (!WriteAll(file, data, got)) return SZ_ERROR_WRITE;
        if (ownChecksum) crc = CrcUpdate(crc, data, got);
        streamed_->Take(got);
        left -= got;
    }
    if (ownChecksum && CRC_GET_DIGEST(crc) != expected) return SZ_ERROR_CRC;
    // Without a checksum of its own, an entry is trusted only once the rest of its block has
    // passed the block's checksum (when there is one): its bytes are read to the end now.
    if (!ownChecksum && SzBitWithVals_Check(&db_.db.FolderCRCs, folder)) {
        res = streamed_->SkipTo(SzAr_GetFolderUnpackSize(&db_.db, folder));
        if (res != SZ_OK) return res;
        const Byte* data = nullptr;
        size_t got = 0;
        return streamed_->Next(data, got, 1);  // the block's final status
    }
    return SZ_OK;
}

// A block decoded whole was checked whole (its own checksum included) before any of it is used;
// an entry's own checksum is checked before any of its bytes are written.
SRes BlockReader::FillWhole(UInt64 offset, UInt64 size, bool ownChecksum, UInt32 expected, HANDLE file) {
    if (wholeStatus_ != SZ_OK) return wholeStatus_;
    if (offset > wholeSize_ || size > wholeSize_ - offset) return SZ_ERROR_FAIL;
    const Byte* data = wholeData_ + offset;
    if (ownChecksum && CrcCalc(data, static_cast<size_t>(size)) != expected) return SZ_ERROR_CRC;
    for (size_t left = static_cast<size_t>(size); left != 0;) {
        const size_t n = std::min(left, kWriteChunk);
        if (!WriteAll(file, data, n)) return SZ_ERROR_WRITE;
        data += n;
        left -= n;
    }
    return SZ_OK;
}

void BlockReader::LeaveWhole() {
    if (whole_) pipeline_.Release(wholeFolder_);
    whole_ = false;
}

}  // namespace ravlo
