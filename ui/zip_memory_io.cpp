/*
 * Adapts a MemoryStream to minizip's 64-bit file-function table, so an archive is read straight
 * from a memory block. The stream rides in opaque, and OpenStream returns it as the file handle
 * after rewinding it. Reads, seeks and tells then all move that one shared position. Only
 * read-only opens succeed.
 */
#include "ui/zip_memory_io.h"

#include <cstring>

namespace ravlo::ui {
namespace {

MemoryStream* StreamOf(voidpf opaque) { return static_cast<MemoryStream*>(opaque); }

voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    MemoryStream* s = StreamOf(opaque);
    s->position = 0;
    return s;
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buf, uLong size) {
    MemoryStream* s = StreamOf(stream);
    // A position at the end gives zero bytes: with size 100, position 90 and a request of 32, 10
    // bytes are copied and the position becomes 100.
    size_t left = s->position < s->size ? s->size - s->position : 0;
    size_t n = size < left ? size : left;
    if (n) std::memcpy(buf, s->data + s->position, n);
    s->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) { return StreamOf(stream)->position; }

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    MemoryStream* s = StreamOf(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = s->size; break;
        default: return -1;
    }
    // minizip passes negative moves as wrapped unsigned offsets; the sum wraps back.
    ZPOS64_T target = base + offset;
    // A move before the start wraps to a huge value and is refused here as well: position 10 with
    // a wrapped offset of -20 gives about 2^64, so the result is -1.
    if (target > s->size) return -1;
    s->position = static_cast<size_t>(target);
    return 0;
}

// Closing frees nothing, because the caller owns the stream and its memory.
int ZCALLBACK CloseStream(voidpf, voidpf) { return 0; }
int ZCALLBACK ErrorStream(voidpf, voidpf) { return 0; }

}  // namespace

zlib_filefunc64_def MemoryFileFunctions(MemoryStream* stream) {
    zlib_filefunc64_def f{};
    f.zopen64_file = OpenStream;
    f.zread_file = ReadStream;
    f.zwrite_file = WriteStream;
    f.ztell64_file = TellStream;
    f.zseek64_file = SeekStream;
    f.zclose_file = CloseStream;
    f.zerror_file = ErrorStream;
    f.opaque = stream;
    return f;
}

}  // namespace ravlo::ui
