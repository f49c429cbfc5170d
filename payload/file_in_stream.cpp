/*
 * Adapts an open file handle to the SDK's seekable input interface. SdkRead and SdkSeek turn the
 * interface address back into the object, which works because vt_ is its first member, and forward
 * to Read and Seek. Those call the platform and keep the platform error of any failure through
 * Fail.
 */
#include "payload/file_in_stream.h"

#include <algorithm>

namespace ravlo {
namespace {

// Each ReadFile call asks for at most 4 MiB, so the count always fits the DWORD the platform
// takes.
constexpr size_t kReadChunk = size_t{4} << 20;

FileInStream* Owner(ISeekInStreamPtr p) { return reinterpret_cast<FileInStream*>(const_cast<ISeekInStream*>(p)); }

SRes SdkRead(ISeekInStreamPtr p, void* buffer, size_t* size) { return Owner(p)->Read(buffer, size); }
SRes SdkSeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) { return Owner(p)->Seek(pos, origin); }

}  // namespace

FileInStream::FileInStream(HANDLE file) : vt_{&SdkRead, &SdkSeek}, file_(file) {}

SRes FileInStream::Read(void* buffer, size_t* size) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < *size) {
        // For example, a 10 MiB request is read as 4, 4 and 2 MiB.
        const DWORD chunk = static_cast<DWORD>(std::min(*size - done, kReadChunk));
        DWORD read = 0;
        if (!ReadFile(file_, out + done, chunk, &read, nullptr)) {
            *size = done;
            return Fail(GetLastError());
        }
        done += read;
        if (read < chunk) break;  // end of file
    }
    *size = done;
    return SZ_OK;
}

SRes FileInStream::Seek(Int64* pos, ESzSeek origin) {
    DWORD method;
    switch (origin) {
        case SZ_SEEK_SET: method = FILE_BEGIN; break;
        case SZ_SEEK_CUR: method = FILE_CURRENT; break;
        case SZ_SEEK_END: method = FILE_END; break;
        default: return Fail(ERROR_INVALID_PARAMETER, SZ_ERROR_PARAM);
    }
    LARGE_INTEGER distance, moved;
    distance.QuadPart = *pos;
    // moved receives the absolute position whatever the origin, and that is what the SDK gets back
    // in *pos.
    if (!SetFilePointerEx(file_, distance, &moved, method)) return Fail(GetLastError());
    *pos = moved.QuadPart;
    return SZ_OK;
}

SRes FileInStream::Fail(DWORD error, SRes result) {
    lastError_ = error;
    return result;
}

}  // namespace ravlo
