#include "payload/block_decode.h"

#include <7zCrc.h>
#include <Lzma2Dec.h>
#include <LzmaDec.h>

#include <algorithm>
#include <cstring>

#include "payload/block_filter.h"
#include "payload/method_ids.h"

namespace ravlo {

using namespace method_id;

namespace {

// Input taken per decoder step, as the SDK's own loops take it.
constexpr size_t kStepInput = size_t{1} << 18;

struct Chain {
    CSzFolder folder;
    const Byte* props = nullptr;  // the block's coder data; property offsets are relative to it
    const CSzCoderInfo* main = nullptr;
    const CSzCoderInfo* filter = nullptr;
    UInt64 packOffset = 0;
    UInt64 packSize = 0;
};

bool IsMainMethod(UInt32 method) { return method == kCopy || method == kLzma || method == kLzma2; }

// Reads the block's coders and accepts exactly the arrangements the SDK accepts with one or two
// coders: a main coder reading the block's only packed stream, optionally feeding one filter.
// False for anything else, which then goes to the SDK (that decodes BCJ2 and reports the rest).
bool ReadSimpleChain(const CSzAr& ar, UInt32 index, size_t size, Chain& chain) {
    CSzData coders;
    chain.props = ar.CodersData + ar.FoCodersOffsets[index];
    coders.Data = chain.props;
    coders.Size = ar.FoCodersOffsets[index + 1] - ar.FoCodersOffsets[index];
    CSzFolder& f = chain.folder;
    if (SzGetNextFolderItem(&f, &coders) != SZ_OK || coders.Size != 0 ||
        f.UnpackStream != ar.FoToMainUnpackSizeIndex[index] || size != SzAr_GetFolderUnpackSize(&ar, index)) {
        return false;
    }
    const CSzCoderInfo& main = f.Coders[0];
    if (main.NumStreams != 1 || !IsMainMethod(main.MethodID) || f.NumPackStreams != 1 || f.PackStreams[0] != 0) {
        return false;
    }
    if (f.NumCoders == 2) {
        const CSzCoderInfo& filter = f.Coders[1];
        if (filter.NumStreams != 1 || f.NumBonds != 1 || f.Bonds[0].InIndex != 1 || f.Bonds[0].OutIndex != 0 ||
            !IsBlockFilterMethod(filter.MethodID)) {
            return false;
        }
        chain.filter = &filter;
    } else if (f.NumCoders != 1 || f.NumBonds != 0) {
        return false;
    }
    chain.main = &main;
    const UInt64* pack = ar.PackPositions + ar.FoStartPackStreamIndex[index];
    chain.packOffset = pack[0];
    chain.packSize = pack[1] - pack[0];
    return true;
}

// Told how many bytes are decoded and how far back from there the decoder may still read (its
// dictionary lives in the output); returning false stops decoding.
using Decoded = std::function<bool(size_t decoded, size_t reach)>;

// The SDK's LZMA and LZMA2 loops, telling `ready` the output size after every step. A match can
// reach back at most the dictionary size (the decoder refuses longer distances), so bytes further
// back are never read again.
template <typename Step>
SRes DecodeSteps(CLzmaDec& dec, UInt64 inSize, ILookInStreamPtr stream, size_t size, bool lzma2, Step&& step,
                 const Decoded& ready) {
    for (;;) {
        const void* in = nullptr;
        size_t look = static_cast<size_t>(std::min<UInt64>(kStepInput, inSize));
        SRes res = ILookInStream_Look(stream, &in, &look);
        if (res != SZ_OK) return res;
        SizeT inProcessed = look;
        const SizeT before = dec.dicPos;
        ELzmaStatus status;
        res = step(size, static_cast<const Byte*>(in), &inProcessed, &status);
        inSize -= inProcessed;
        if (res != SZ_OK) return res;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            return (size != dec.dicPos || inSize != 0) ? SZ_ERROR_DATA : SZ_OK;
        }
        if (!lzma2 && size == dec.dicPos && inSize == 0 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
            return SZ_OK;
        }
        if (inProcessed == 0 && before == dec.dicPos) return SZ_ERROR_DATA;
        res = ILookInStream_Skip(stream, inProcessed);
        if (res != SZ_OK) return res;
        if (!ready(dec.dicPos, dec.prop.dicSize)) return SZ_ERROR_PROGRESS;
    }
}

SRes DecodeLzma(const Chain& chain, ILookInStreamPtr stream, Byte* out, size_t size, ISzAllocPtr alloc,
                const Decoded& ready) {
    CLzmaDec dec;
    LzmaDec_CONSTRUCT(&dec)
    SRes res = LzmaDec_AllocateProbs(&dec, chain.props + chain.main->PropsOffset, chain.main->PropsSize, alloc);
    if (res != SZ_OK) return res;
    dec.dic = out;
    dec.dicBufSize = size;
    LzmaDec_Init(&dec);
    res = DecodeSteps(dec, chain.packSize, stream, size, false,
                      [&](SizeT limit, const Byte* in, SizeT* inSize, ELzmaStatus* status) {
                          return LzmaDec_DecodeToDic(&dec, limit, in, inSize, LZMA_FINISH_END, status);
                      },
                      ready);
    LzmaDec_FreeProbs(&dec, alloc);
    return res;
}

SRes DecodeLzma2(const Chain& chain, ILookInStreamPtr stream, Byte* out, size_t size, ISzAllocPtr alloc,
                 const Decoded& ready) {
    if (chain.main->PropsSize != 1) return SZ_ERROR_DATA;
    CLzma2Dec dec;
    Lzma2Dec_CONSTRUCT(&dec)
    SRes res = Lzma2Dec_AllocateProbs(&dec, chain.props[chain.main->PropsOffset], alloc);
    if (res != SZ_OK) return res;
    dec.decoder.dic = out;
    dec.decoder.dicBufSize = size;
    Lzma2Dec_Init(&dec);
    res = DecodeSteps(dec.decoder, chain.packSize, stream, size, true,
                      [&](SizeT limit, const Byte* in, SizeT* inSize, ELzmaStatus* status) {
                          return Lzma2Dec_DecodeToDic(&dec, limit, in, inSize, LZMA_FINISH_END, status);
                      },
                      ready);
    Lzma2Dec_FreeProbs(&dec, alloc);
    return res;
}

SRes DecodeCopy(const Chain& chain, ILookInStreamPtr stream, Byte* out, size_t size, const Decoded& ready) {
    if (chain.packSize != size) return SZ_ERROR_DATA;
    size_t done = 0;
    while (done < size) {
        const void* in = nullptr;
        size_t look = std::min(kStepInput, size - done);
        SRes res = ILookInStream_Look(stream, &in, &look);
        if (res != SZ_OK) return res;
        if (look == 0) return SZ_ERROR_INPUT_EOF;
        std::memcpy(out + done, in, look);
        done += look;
        res = ILookInStream_Skip(stream, look);
        if (res != SZ_OK) return res;
        if (!ready(done, 0)) return SZ_ERROR_PROGRESS;
    }
    return SZ_OK;
}

}  // namespace

SRes DecodeBlock(const CSzAr& ar, UInt32 index, ILookInStreamPtr stream, UInt64 startPos, Byte* out, size_t size,
                 ISzAllocPtr alloc, const BlockProgress& progress) {
    Chain chain;
    BlockFilter filter;
    if (!ReadSimpleChain(ar, index, size, chain) || (chain.filter != nullptr && !filter.Init(*chain.filter, chain.props))) {
        const SRes res = SzAr_DecodeFolder(&ar, index, stream, startPos, out, size, alloc);
        if (res == SZ_OK && !progress(size)) return SZ_ERROR_PROGRESS;
        return res;
    }
    SRes res = LookInStream_SeekTo(stream, startPos + chain.packOffset);
    if (res != SZ_OK) return res;

    // Decoded bytes pass the filter before they are reported. The filter converts in place, so it
    // only takes bytes the decoder will not read again. The block's checksum (when it has one) is
    // computed over the final bytes as they come.
    const bool checked = SzBitWithVals_Check(&ar.FolderCRCs, index);
    UInt32 crc = CRC_INIT_VAL;
    size_t final = 0;
    const Decoded ready = [&](size_t decoded, size_t reach) {
        const size_t settled = chain.filter == nullptr ? decoded : decoded - std::min(decoded, reach);
        const size_t now = filter.Advance(out, settled, false);
        if (checked) crc = CrcUpdate(crc, out + final, now - final);
        final = now;
        return progress(final);
    };
    switch (chain.main->MethodID) {
        case kLzma: res = DecodeLzma(chain, stream, out, size, alloc, ready); break;
        case kLzma2: res = DecodeLzma2(chain, stream, out, size, alloc, ready); break;
        default: res = DecodeCopy(chain, stream, out, size, ready); break;
    }
    if (res != SZ_OK) return res;
    const size_t now = filter.Advance(out, size, true);
    if (checked && CRC_GET_DIGEST(CrcUpdate(crc, out + final, now - final)) != ar.FolderCRCs.Vals[index]) {
        return SZ_ERROR_CRC;
    }
    return progress(size) ? SZ_OK : SZ_ERROR_PROGRESS;
}

}  // namespace ravlo
