// A seekable input stream over an open file, in the shape of the LZMA SDK's ISeekInStream.
#pragma once

#include <windows.h>

#include <7zTypes.h>

namespace ravlo {

class FileInStream {
public:
    // The handle stays owned by the caller and must outlive the stream.
    explicit FileInStream(HANDLE file);
    FileInStream(const FileInStream&) = delete;
    FileInStream& operator=(const FileInStream&) = delete;

    ISeekInStreamPtr Sdk() const { return &vt_; }

    // Reads up to *size bytes (at most 4 MiB per platform call); *size becomes the count read,
    // 0 at the end of the file. A failed read gives SZ_ERROR_READ, with *size the bytes read
    // before it.
    SRes Read(void* buffer, size_t* size);
    // Moves to *pos from the origin and reports the new position in *pos. A failed move gives
    // SZ_ERROR_READ, an unknown origin SZ_ERROR_PARAM.
    SRes Seek(Int64* pos, ESzSeek origin);

    // The platform error of the last failed read or seek (0 while none failed). The SDK only
    // carries its own result codes, so the cause of a failure is kept here for the trace.
    DWORD LastError() const { return lastError_; }

private:
    SRes Fail(DWORD error, SRes result = SZ_ERROR_READ);  // keeps `error`, returns `result`

    ISeekInStream vt_;  // first member: the SDK hands this address back to the callbacks
    HANDLE file_;
    DWORD lastError_ = 0;
};

}  // namespace ravlo
