// minizip's I/O layer over a block of memory: the skin package is read where it lies.
#pragma once

#include <ioapi.h>

#include <cstddef>
#include <cstdint>

namespace ravlo::ui {

struct MemoryStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// Functions reading `stream` (which must outlive every archive opened with them). Writing fails.
zlib_filefunc64_def MemoryFileFunctions(MemoryStream* stream);

}  // namespace ravlo::ui
