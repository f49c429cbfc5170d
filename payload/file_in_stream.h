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
    // 0 at the end of the file. A failed read returns its platform error.
    SRes Read(void* buffer, size_t* size);
    // Moves to *pos from the origin and reports the new position in *pos.
    SRes Seek(Int64* pos, ESzSeek origin);

private:
    ISeekInStream vt_;  // first member: the SDK hands this address back to the callbacks
    HANDLE file_;
};

}  // namespace ravlo
