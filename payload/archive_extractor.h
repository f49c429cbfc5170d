// Unpacking a 7z archive from a seekable stream into a folder.
#pragma once

#include <7zTypes.h>

#include <string>

#include "payload/block_pipeline.h"
#include "payload/entry_writer.h"

namespace ravlo {

// Writes every entry of the archive below destDir, in archive order, and returns the LZMA SDK's
// status (0 when every entry was handled). Entries written before a failure stay on disk.
// Besides the decoder's own codes: SZ_ERROR_ARCHIVE (16) for an entry whose name could reach
// outside destDir or whose path is too long, that is a link, or that would be written through a
// link (a junction or symbolic link already in destDir);
// SZ_ERROR_MEM (2) for an archive over the limits of archive_limits.h; SZ_ERROR_FAIL (11) when a
// file cannot be created (and the callback does not skip it), written or closed.
// With `openReader`, blocks of up to 16 MiB that the SDK decodes whole are decoded ahead on every
// core, each worker through a reader of its own; without it, one block at a time streams.
SRes ExtractArchive(ISeekInStreamPtr stream, const std::wstring& destDir, const FileDoneCallback& onFileDone,
                    const CreateErrorCallback& onCreateError, const OpenReader& openReader = nullptr);

}  // namespace ravlo
