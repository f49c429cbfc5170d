// The filter stage of a solid block (the x86 and other branch converters, or Delta), applied to
// the decoder's output as it grows instead of once over the finished block. The converters are
// made for this: each call reports where it stopped, and the next call resumes there with the
// position and state carried over, which gives the same bytes as one call over the whole block.
#pragma once

#include <7z.h>
#include <Delta.h>

#include <cstddef>

namespace ravlo {

class BlockFilter {
public:
    // No filter: bytes are final as soon as they are decoded.
    BlockFilter() = default;

    // Sets up the filter of `coder` (properties in `props`); false for a method or properties
    // that the archive format does not define for a filter.
    bool Init(const CSzCoderInfo& coder, const Byte* props);

    // The decoder has produced out[0, available). Converts what can be converted and returns how
    // many leading bytes are final. With `last` (available is the end of the block) every byte is
    // final: the few bytes a converter leaves at the very end stay as they are.
    size_t Advance(Byte* out, size_t available, bool last);

    // The caller moved the buffer's first `taken` bytes (all final) out and the rest to its start:
    // positions in `out` count from there from now on.
    void Rebase(size_t taken) { done_ -= taken; }

private:
    enum class Kind { None, Delta, X86, Branch };
    using Converter = Byte* (*)(Byte* data, SizeT size, UInt32 pc);

    Kind kind_ = Kind::None;
    Converter converter_ = nullptr;
    UInt32 pc_ = 0;          // position of out[done_] as the converter counts it
    UInt32 x86State_ = 0;
    unsigned deltaDistance_ = 0;
    Byte deltaState_[DELTA_STATE_SIZE] = {};
    size_t done_ = 0;
};

// True for the method ids of the filters above.
bool IsBlockFilterMethod(UInt32 method);

}  // namespace ravlo
