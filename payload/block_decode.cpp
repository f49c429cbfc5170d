/*
 * Decodes one 7z block into a sink in order, streaming it where it can. DecodeBlock tries
 * ReadSimpleChain first: one main coder (Copy, LZMA, LZMA2, PPMd, BZip2 or Deflate) reading the
 * block's single packed stream, optionally feeding one filter. Such a block is decoded by the
 * matching Decode function, which never reads past the block's packed bytes, and every output
 * piece passes through FinalBytes, which applies the filter and the checksum before the sink. Any
 * other arrangement, or a filter BlockFilter cannot set up, goes to DecodeWhole, where the SDK
 * decodes the whole block into one buffer capped by wholeLimit.
 */
#include "payload/block_decode.h"

#include <7zCrc.h>
#include <Lzma2Dec.h>
#include <LzmaDec.h>
#include <Ppmd7.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "payload/block_filter.h"
#include "payload/method_ids.h"

namespace ravlo {

using namespace method_id;

namespace {

// Input taken per decoder step, as the SDK's own loops take it.
constexpr size_t kStepInput = size_t{1} << 18;

// main and filter point into this Chain's own folder, so they stay valid only while it does;
// packOffset counts from the startPos given to DecodeBlock, and packSize is the length of the
// block's one packed stream.
struct Chain {
    CSzFolder folder;
    const Byte* props = nullptr;  // the block's coder data; property offsets are relative to it
    const CSzCoderInfo* main = nullptr;
    const CSzCoderInfo* filter = nullptr;
    UInt64 packOffset = 0;
    UInt64 packSize = 0;
};

bool IsMainMethod(UInt32 method) {
    switch (method) {
        case kCopy: case kLzma: case kLzma2: case kPpmd: case kBzip2: case kDeflate: return true;
        default: return false;
    }
}

// Reads the block's coders and accepts exactly the arrangements the SDK accepts with one or two
// coders: a main coder reading the block's only packed stream, optionally feeding one filter.
// False for anything else, which then goes to the SDK (that decodes BCJ2 and reports the rest).
bool ReadSimpleChain(const CSzAr& ar, UInt32 index, Chain& chain) {
    CSzData coders;
    chain.props = ar.CodersData + ar.FoCodersOffsets[index];
    coders.Data = chain.props;
    coders.Size = ar.FoCodersOffsets[index + 1] - ar.FoCodersOffsets[index];
    CSzFolder& f = chain.folder;
    // The parse must use up every coder byte and name the same final output stream the database
    // recorded; otherwise the block is not read as the SDK read it and is left to the SDK.
    if (SzGetNextFolderItem(&f, &coders) != SZ_OK || coders.Size != 0 ||
        f.UnpackStream != ar.FoToMainUnpackSizeIndex[index]) {
        return false;
    }
    const CSzCoderInfo& main = f.Coders[0];
    if (main.NumStreams != 1 || !IsMainMethod(main.MethodID) || f.NumPackStreams != 1 || f.PackStreams[0] != 0) {
        return false;
    }
    if (f.NumCoders == 2) {
        const CSzCoderInfo& filter = f.Coders[1];
        // With two coders the only bond must join in-stream 1, the filter's input, to out-stream
        // 0, the main coder's output, so the main decoder runs first and the filter after it.
        if (filter.NumStreams != 1 || f.NumBonds != 1 || f.Bonds[0].InIndex != 1 || f.Bonds[0].OutIndex != 0 ||
            !IsBlockFilterMethod(filter.MethodID)) {
            return false;
        }
        chain.filter = &filter;
    } else if (f.NumCoders != 1 || f.NumBonds != 0) {
        return false;
    }
    chain.main = &main;
    // The block's entry in PackPositions and the next one bound its packed stream: positions 32
    // and 1056 give a stream starting 32 bytes after startPos and 1024 bytes long.
    const UInt64* pack = ar.PackPositions + ar.FoStartPackStreamIndex[index];
    chain.packOffset = pack[0];
    chain.packSize = pack[1] - pack[0];
    return true;
}

// The block's final bytes on their way to the sink: through the filter stage when there is one
// (converted in a small staging buffer, which keeps the few bytes a converter cannot finish
// until more arrive) and through the block's checksum when it has one.
class FinalBytes {
public:
    FinalBytes(BlockFilter* filter, bool checked, const BlockSink& sink)
        : filter_(filter), checked_(checked), sink_(sink) {
        if (filter_ != nullptr) stage_.resize(kStageBytes);
    }

    // Copies into the stage in pieces no larger than its free space and flushes after each, so
    // input of any size uses at most kStageBytes; 600 KiB into an empty 256 KiB stage takes at
    // least three flushes.
    bool Add(const Byte* data, size_t size) {
        if (filter_ == nullptr) return Emit(data, size);
        while (size != 0) {
            const size_t n = std::min(size, stage_.size() - pending_);
            std::memcpy(stage_.data() + pending_, data, n);
            pending_ += n;
            data += n;
            size -= n;
            if (!Flush(false)) return false;
        }
        return true;
    }

    // The block is complete: the bytes a converter left at the very end stay as they are.
    bool End() { return filter_ == nullptr || Flush(true); }

    UInt32 Crc() const { return CRC_GET_DIGEST(crc_); }

private:
    static constexpr size_t kStageBytes = size_t{1} << 18;

    // Advance returns how many staged bytes are final; those are emitted, the unfinished tail
    // moves to the front and the filter is rebased by the same count. With 262144 bytes staged and
    // 262140 done, 4 bytes wait for the next Add or End.
    bool Flush(bool last) {
        const size_t done = filter_->Advance(stage_.data(), pending_, last);
        if (!Emit(stage_.data(), done)) return false;
        std::memmove(stage_.data(), stage_.data() + done, pending_ - done);
        pending_ -= done;
        filter_->Rebase(done);
        return true;
    }

    // Empty pieces stop here, so the sink never receives zero bytes; the checksum covers exactly
    // the bytes offered to the sink, after the filter, in order.
    bool Emit(const Byte* data, size_t size) {
        if (size == 0) return true;
        if (checked_) crc_ = CrcUpdate(crc_, data, size);
        return sink_(data, size);
    }

    BlockFilter* const filter_;
    const bool checked_;
    const BlockSink& sink_;
    std::vector<Byte> stage_;
    size_t pending_ = 0;
    UInt32 crc_ = CRC_INIT_VAL;
};

// A dictionary of the decoder's own, used as a ring: a match reaches back at most the dictionary
// size (the decoder refuses longer distances), so older bytes are never read again. A block
// smaller than the dictionary never wraps and needs no more than its own size.
struct Dictionary {
    // A 64 MiB dictionary and a 100 KiB block give a 100 KiB ring, and an empty block still gets 1
    // byte, so the allocator is never asked for zero. The size never exceeds dicSize, a UInt32, so
    // the narrowing to size_t loses nothing; a failed allocation leaves data null.
    Dictionary(ISzAllocPtr alloc, UInt32 dicSize, UInt64 blockSize)
        : alloc(alloc), size(static_cast<size_t>(std::max<UInt64>(1, std::min<UInt64>(dicSize, blockSize)))) {
        data = static_cast<Byte*>(ISzAlloc_Alloc(alloc, size));
    }
    ~Dictionary() { ISzAlloc_Free(alloc, data); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    ISzAllocPtr alloc;
    size_t size;
    Byte* data = nullptr;
};

// The SDK's LZMA and LZMA2 loops over a ring dictionary: each step decodes at most up to the
// dictionary's end (or the block's), and what it produced goes to `out` before the next step.
template <typename Step>
SRes DecodeSteps(CLzmaDec& dec, UInt64 inSize, ILookInStreamPtr stream, UInt64 size, bool lzma2, Step&& step,
                 FinalBytes& out) {
    UInt64 produced = 0;
    for (;;) {
        if (dec.dicPos == dec.dicBufSize) dec.dicPos = 0;
        const SizeT start = dec.dicPos;
        const UInt64 remaining = size - produced;
        // A step ends at the ring's end or, when the rest of the block fits before it, exactly at
        // the block's end with LZMA_FINISH_END: a 1 MiB ring and a 2.5 MiB block step to 1 MiB, 1
        // MiB, then 0.5 MiB.
        const bool toEnd = remaining <= dec.dicBufSize - start;
        const SizeT limit = toEnd ? start + static_cast<SizeT>(remaining) : dec.dicBufSize;
        const void* in = nullptr;
        // Bounded by the block's unread packed bytes, so the decoder never sees the next block's
        // data.
        size_t look = static_cast<size_t>(std::min<UInt64>(kStepInput, inSize));
        SRes res = ILookInStream_Look(stream, &in, &look);
        if (res != SZ_OK) return res;
        SizeT inProcessed = look;
        ELzmaStatus status;
        res = step(limit, static_cast<const Byte*>(in), &inProcessed, toEnd ? LZMA_FINISH_END : LZMA_FINISH_ANY,
                   &status);
        inSize -= inProcessed;
        if (res != SZ_OK) return res;
        const SizeT made = dec.dicPos - start;
        produced += made;
        // The new bytes leave before the next step, which may overwrite them after a wrap; a
        // refusal from the sink becomes SZ_ERROR_PROGRESS.
        if (!out.Add(dec.dic + start, made)) return SZ_ERROR_PROGRESS;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            return (produced != size || inSize != 0) ? SZ_ERROR_DATA : SZ_OK;
        }
        // LZMA may stop without a mark once the size is reached and the input is used up; for
        // LZMA2 only the end mark above ends the loop successfully.
        if (!lzma2 && produced == size && inSize == 0 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
            return SZ_OK;
        }
        if (inProcessed == 0 && made == 0) return SZ_ERROR_DATA;
        res = ILookInStream_Skip(stream, inProcessed);
        if (res != SZ_OK) return res;
    }
}

// Only the probability tables come from the SDK here; the bounded ring takes the place of the
// SDK's full-size dictionary, which is why dic and dicBufSize are set by hand before LzmaDec_Init.
// The inner scope frees the ring, and the tables are then freed on every path.
SRes DecodeLzma(const Chain& chain, ILookInStreamPtr stream, UInt64 size, ISzAllocPtr alloc, FinalBytes& out) {
    CLzmaDec dec;
    LzmaDec_CONSTRUCT(&dec)
    SRes res = LzmaDec_AllocateProbs(&dec, chain.props + chain.main->PropsOffset, chain.main->PropsSize, alloc);
    if (res != SZ_OK) return res;
    {
        Dictionary dic(alloc, dec.prop.dicSize, size);
        if (dic.data == nullptr) {
            res = SZ_ERROR_MEM;
        } else {
            dec.dic = dic.data;
            dec.dicBufSize = dic.size;
            LzmaDec_Init(&dec);
            res = DecodeSteps(dec, chain.packSize, stream, size, false,
                              [&](SizeT limit, const Byte* in, SizeT* inSize, ELzmaFinishMode finish,
                                  ELzmaStatus* status) {
                                  return LzmaDec_DecodeToDic(&dec, limit, in, inSize, finish, status);
                              },
                              out);
        }
    }
    LzmaDec_FreeProbs(&dec, alloc);
    return res;
}

SRes DecodeLzma2(const Chain& chain, ILookInStreamPtr stream, UInt64 size, ISzAllocPtr alloc, FinalBytes& out) {
    if (chain.main->PropsSize != 1) return SZ_ERROR_DATA;
    CLzma2Dec dec;
    Lzma2Dec_CONSTRUCT(&dec)
    SRes res = Lzma2Dec_AllocateProbs(&dec, chain.props[chain.main->PropsOffset], alloc);
    if (res != SZ_OK) return res;
    {
        Dictionary dic(alloc, dec.decoder.prop.dicSize, size);
        if (dic.data == nullptr) {
            res = SZ_ERROR_MEM;
        } else {
            dec.decoder.dic = dic.data;
            dec.decoder.dicBufSize = dic.size;
            Lzma2Dec_Init(&dec);
            res = DecodeSteps(dec.decoder, chain.packSize, stream, size, true,
                              [&](SizeT limit, const Byte* in, SizeT* inSize, ELzmaFinishMode finish,
                                  ELzmaStatus* status) {
                                  return Lzma2Dec_DecodeToDic(&dec, limit, in, inSize, finish, status);
                              },
                              out);
        }
    }
    Lzma2Dec_FreeProbs(&dec, alloc);
    return res;
}

SRes DecodeCopy(const Chain& chain, ILookInStreamPtr stream, UInt64 size, FinalBytes& out) {
    // A stored block's packed and unpacked sizes must match; bytes go to out straight from the
    // look buffer, and a Look that returns nothing before the size is reached means the stream
    // ended early.
    if (chain.packSize != size) return SZ_ERROR_DATA;
    UInt64 done = 0;
    while (done < size) {
        const void* in = nullptr;
        size_t look = static_cast<size_t>(std::min<UInt64>(kStepInput, size - done));
        SRes res = ILookInStream_Look(stream, &in, &look);
        if (res != SZ_OK) return res;
        if (look == 0) return SZ_ERROR_INPUT_EOF;
        if (!out.Add(static_cast<const Byte*>(in), look)) return SZ_ERROR_PROGRESS;
        done += look;
        res = ILookInStream_Skip(stream, look);
        if (res != SZ_OK) return res;
    }
    return SZ_OK;
}

constexpr size_t kChunkBytes = size_t{1} << 16;

// What one call of a chunk decoder did.
enum class Step { More, End, Bad };

// The loop of the decoders that take input and give output in chunks of their own (Deflate,
// BZip2): `step(in, inSize, out, outSize, produced, inUsed, outMade)` decodes what it can.
template <typename StepFn>
SRes DecodeChunks(ILookInStreamPtr stream, UInt64 inLeft, UInt64 size, FinalBytes& out, StepFn&& step) {
    std::vector<Byte> chunk(kChunkBytes);
    UInt64 produced = 0;
    for (;;) {
        const void* in = nullptr;
        size_t look = static_cast<size_t>(std::min<UInt64>(kStepInput, inLeft));
        SRes res = ILookInStream_Look(stream, &in, &look);
        if (res != SZ_OK) return res;
        size_t used = 0, made = 0;
        const Step state = step(static_cast<const Byte*>(in), look, chunk.data(), chunk.size(), produced, used, made);
        res = ILookInStream_Skip(stream, used);
        if (res != SZ_OK) return res;
        inLeft -= used;
        // Checked before the bytes reach out, so the sink never gets more than the block's size:
        // with size 100 and 90 produced, a step making 20 fails here.
        if (made > size - produced) return SZ_ERROR_DATA;  // more than the block holds
        produced += made;
        if (!out.Add(chunk.data(), made)) return SZ_ERROR_PROGRESS;
        if (state == Step::Bad) return SZ_ERROR_DATA;
        if (state == Step::End) return produced == size ? SZ_OK : SZ_ERROR_DATA;
        // No progress either way: with no input left to show, the packed data was too short;
        // otherwise it is corrupt.
        if (used == 0 && made == 0) return look == 0 ? SZ_ERROR_INPUT_EOF : SZ_ERROR_DATA;
    }
}

// zlib's and libbz2's allocators over the decoder's (capped) allocator.
void* ZlibAlloc(void* opaque, unsigned items, unsigned size) {
    // Multiplied in 64 bits so the product cannot wrap; 65536 items of 65536 bytes exceed SIZE_MAX
    // in a 32-bit process and return null, a failed allocation.
    const UInt64 bytes = UInt64{items} * size;
    return bytes > SIZE_MAX ? nullptr : ISzAlloc_Alloc(static_cast<ISzAllocPtr>(opaque), static_cast<size_t>(bytes));
}
void ZlibFree(void* opaque, void* address) { ISzAlloc_Free(static_cast<ISzAllocPtr>(opaque), address); }
void* Bzip2Alloc(void* opaque, int items, int size) {
    return items < 0 || size < 0 ? nullptr : ZlibAlloc(opaque, static_cast<unsigned>(items), static_cast<unsigned>(size));
}

// Raw Deflate (no zlib header), as the 7z format stores it.
SRes DecodeDeflate(const Chain& chain, ILookInStreamPtr stream, UInt64 size, ISzAllocPtr alloc, FinalBytes& out) {
    z_stream z{};
    z.zalloc = &ZlibAlloc;
    z.zfree = &ZlibFree;
    z.opaque = const_cast<ISzAlloc*>(alloc);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return SZ_ERROR_MEM;
    const SRes res = DecodeChunks(stream, chain.packSize, size, out,
                                  [&](const Byte* in, size_t inSize, Byte* o, size_t oSize, UInt64, size_t& used,
                                      size_t& made) {
                                      z.next_in = const_cast<Byte*>(in);
                                      z.avail_in = static_cast<uInt>(inSize);
                                      z.next_out = o;
                                      z.avail_out = static_cast<uInt>(oSize);
                                      const int r = inflate(&z, Z_NO_FLUSH);
                                      used = inSize - z.avail_in;
                                      made = oSize - z.avail_out;
                                      if (r == Z_STREAM_END) return Step::End;
                                      // Z_BUF_ERROR only means no progress was possible in this
                                      // call; it is reported as More so that the no-progress test
                                      // in DecodeChunks decides what went wrong.
                                      return (r == Z_OK || r == Z_BUF_ERROR) ? Step::More : Step::Bad;
                                  });
    inflateEnd(&z);
    return res;
}

// BZip2: one stream, or several one after another (as parallel writers make them).
SRes DecodeBzip2(const Chain& chain, ILookInStreamPtr stream, UInt64 size, ISzAllocPtr alloc, FinalBytes& out) {
    bz_stream z{};
    z.bzalloc = &Bzip2Alloc;
    z.bzfree = &ZlibFree;
    z.opaque = const_cast<ISzAlloc*>(alloc);
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return SZ_ERROR_MEM;
    // Whether z holds an initialised decoder, so that a failed re-init between streams is not
    // ended a second time.
    bool open = true;
    const SRes res = DecodeChunks(stream, chain.packSize, size, out,
                                  [&](const Byte* in, size_t inSize, Byte* o, size_t oSize, UInt64 produced,
                                      size_t& used, size_t& made) {
                                      z.next_in = reinterpret_cast<char*>(const_cast<Byte*>(in));
                                      z.avail_in = static_cast<unsigned>(inSize);
                                      z.next_out = reinterpret_cast<char*>(o);
                                      z.avail_out = static_cast<unsigned>(oSize);
                                      const int r = BZ2_bzDecompress(&z);
                                      used = inSize - z.avail_in;
                                      made = oSize - z.avail_out;
                                      if (r == BZ_OK) return Step::More;
                                      if (r != BZ_STREAM_END) return Step::Bad;
                                      // A stream end at the block's size ends the block; before
                                      // it, another stream follows. Two 900000-byte streams in an
                                      // 1800000-byte block end the first at 900000, reinitialise,
                                      // and finish at the second.
                                      if (produced + made >= size) return Step::End;
                                      BZ2_bzDecompressEnd(&z);  // another stream follows
                                      open = BZ2_bzDecompressInit(&z, 0, 0) == BZ_OK;
                                      return open ? Step::More : Step::Bad;
                                  });
    if (open) BZ2_bzDecompressEnd(&z);
    return res;
}

// PPMd (variant H with the 7z range coder) reads its input a byte at a time.
struct ByteReader {
    IByteIn vt;  // first member: the decoder hands this address back
    ILookInStreamPtr stream;
    UInt64 left;  // packed bytes not yet looked at
    // begin to end is the window of the last Look and cur the next byte; a window is skipped in
    // the stream only when the next is fetched, so the stream position lags by up to one window.
    const Byte* cur = nullptr;
    const Byte* end = nullptr;
    const Byte* begin = nullptr;
    bool beyond = false;  // a read past the packed bytes (or a failed read)
    SRes res = SZ_OK;

    static Byte Read(IByteInPtr p) {
        auto* self = reinterpret_cast<ByteReader*>(const_cast<IByteIn*>(p));
        if (self->cur != self->end) return *self->cur++;
        if (self->res == SZ_OK) {
            // A finished window is first skipped as fully read, then at most 256 KiB more are
            // looked at, never past the block's packed bytes; left drops by what is looked at, not
            // by what is read.
            self->res = ILookInStream_Skip(self->stream, static_cast<size_t>(self->cur - self->begin));
            size_t size = static_cast<size_t>(std::min<UInt64>(kStepInput, self->left));
            if (self->res == SZ_OK) self->res = ILookInStream_Look(self->stream, reinterpret_cast<const void**>(&self->begin), &size);
            if (self->res == SZ_OK && size != 0) {
                self->left -= size;
                self->cur = self->begin;
                self->end = self->begin + size;
                return *self->cur++;
            }
            // An empty window keeps later skips at zero bytes; beyond marks a read past the data,
            // whose returned 0 is no real byte, and a failed status stays in res so no further
            // reads are tried.
            self->cur = self->end = self->begin;
        }
        self->beyond = true;
        return 0;
    }
};

SRes DecodePpmd(const Chain& chain, ILookInStreamPtr stream, UInt64 size, ISzAllocPtr alloc, FinalBytes& out) {
    // Five property bytes: the model order, then the memory size little-endian, so 06 00 00 00 01
    // gives order 6 and 16 MiB. Values outside PPMd7's ranges are refused before anything is
    // allocated.
    if (chain.main->PropsSize != 5) return SZ_ERROR_UNSUPPORTED;
    const Byte* props = chain.props + chain.main->PropsOffset;
    const unsigned order = props[0];
    const UInt32 memSize = UInt32{props[1]} | (UInt32{props[2]} << 8) | (UInt32{props[3]} << 16) | (UInt32{props[4]} << 24);
    if (order < PPMD7_MIN_ORDER || order > PPMD7_MAX_ORDER || memSize < PPMD7_MIN_MEM_SIZE ||
        memSize > PPMD7_MAX_MEM_SIZE) {
        return SZ_ERROR_UNSUPPORTED;
    }
    CPpmd7 ppmd;
    Ppmd7_Construct(&ppmd);
    if (!Ppmd7_Alloc(&ppmd, memSize, alloc)) return SZ_ERROR_MEM;
    Ppmd7_Init(&ppmd, order);
    ByteReader reader{{&ByteReader::Read}, stream, chain.packSize};
    ppmd.rc.dec.Stream = &reader.vt;
    SRes res = SZ_OK;
    if (!Ppmd7z_RangeDec_Init(&ppmd.rc.dec)) {
        res = SZ_ERROR_DATA;
    } else {
        std::vector<Byte> chunk(kChunkBytes);
        // Decodes up to 64 KiB symbols per round, stopping early on a read beyond the packed bytes
        // or a negative symbol, the end mark or an error; a short round before the block's size is
        // corrupt data, though its bytes are passed on first.
        for (UInt64 produced = 0; produced < size && res == SZ_OK && !reader.beyond;) {
            const size_t want = static_cast<size_t>(std::min<UInt64>(chunk.size(), size - produced));
            size_t n = 0;
            for (; n < want; ++n) {
                const int symbol = Ppmd7z_DecodeSymbol(&ppmd);
                if (reader.beyond || symbol < 0) break;
                chunk[n] = static_cast<Byte>(symbol);
            }
            if (n != want) res = SZ_ERROR_DATA;
            if (n != 0 && !out.Add(chunk.data(), n)) res = SZ_ERROR_PROGRESS;
            produced += n;
        }
        if (res == SZ_OK && !reader.beyond && !Ppmd7z_RangeDec_IsFinishedOK(&ppmd.rc.dec)) res = SZ_ERROR_DATA;
    }
    // A read past the packed bytes overrides the result with the stream's own error if there was
    // one, else SZ_ERROR_DATA; only a sink refusal keeps SZ_ERROR_PROGRESS.
    if (reader.beyond && res != SZ_ERROR_PROGRESS) res = reader.res != SZ_OK ? reader.res : SZ_ERROR_DATA;
    // Every packed byte must have been read, no more.
    if (res == SZ_OK && (reader.left != 0 || reader.cur != reader.end)) res = SZ_ERROR_DATA;
    // Skips what was read from the last window, leaving the stream just after the block's packed
    // bytes.
    if (res == SZ_OK) res = ILookInStream_Skip(stream, static_cast<size_t>(reader.cur - reader.begin));
    Ppmd7_Free(&ppmd, alloc);
    return res;
}

// Arrangements only the SDK decodes (BCJ2): the whole block in one buffer, then to the sink.
SRes DecodeWhole(const CSzAr& ar, UInt32 index, ILookInStreamPtr stream, UInt64 startPos, ISzAllocPtr alloc,
                 size_t wholeLimit, const BlockSink& sink) {
    const UInt64 size = SzAr_GetFolderUnpackSize(&ar, index);
    // Checked before allocating; since wholeLimit is a size_t, a size that passes also fits the
    // casts below, and a 600 MiB block against a 512 MiB limit gives SZ_ERROR_MEM.
    if (size > wholeLimit) return SZ_ERROR_MEM;
    Byte* buffer = static_cast<Byte*>(ISzAlloc_Alloc(alloc, static_cast<size_t>(size)));
    if (buffer == nullptr) return SZ_ERROR_MEM;
    SRes res = SzAr_DecodeFolder(&ar, index, stream, startPos, buffer, static_cast<size_t>(size), alloc);
    if (res == SZ_OK && size != 0 && !sink(buffer, static_cast<size_t>(size))) res = SZ_ERROR_PROGRESS;
    ISzAlloc_Free(alloc, buffer);
    return res;
}

}  // namespace

SRes DecodeBlock(const CSzAr& ar, UInt32 index, ILookInStreamPtr stream, UInt64 startPos, ISzAllocPtr alloc,
                 size_t wholeLimit, const BlockSink& sink) {
    const UInt64 size = SzAr_GetFolderUnpackSize(&ar, index);
    Chain chain;
    BlockFilter filter;
    // The whole-buffer path also takes simple blocks whose filter properties BlockFilter::Init
    // rejects.
    if (!ReadSimpleChain(ar, index, chain) || (chain.filter != nullptr && !filter.Init(*chain.filter, chain.props))) {
        return DecodeWhole(ar, index, stream, startPos, alloc, wholeLimit, sink);
    }
    SRes res = LookInStream_SeekTo(stream, startPos + chain.packOffset);
    if (res != SZ_OK) return res;

    const bool checked = SzBitWithVals_Check(&ar.FolderCRCs, index);
    FinalBytes out(chain.filter != nullptr ? &filter : nullptr, checked, sink);
    switch (chain.main->MethodID) {
        case kLzma: res = DecodeLzma(chain, stream, size, alloc, out); break;
        case kLzma2: res = DecodeLzma2(chain, stream, size, alloc, out); break;
        case kPpmd: res = DecodePpmd(chain, stream, size, alloc, out); break;
        case kBzip2: res = DecodeBzip2(chain, stream, size, alloc, out); break;
        case kDeflate: res = DecodeDeflate(chain, stream, size, alloc, out); break;
        default: res = DecodeCopy(chain, stream, size, out); break;
    }
    if (res != SZ_OK) return res;
    // End emits the bytes the filter still held; it must come before the checksum comparison,
    // which covers those bytes too.
    if (!out.End()) return SZ_ERROR_PROGRESS;
    if (checked && out.Crc() != ar.FolderCRCs.Vals[index]) return SZ_ERROR_CRC;
    return SZ_OK;
}

}  // namespace ravlo
