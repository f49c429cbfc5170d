/*
 * Sets up the filter stage of a block from its coder entry and then converts the decoder's output
 * in steps. Each step resumes at done_ with pc_ and the converter state carried over.
 */
#include "payload/block_filter.h"

#include <Bra.h>

#include "payload/method_ids.h"

namespace ravlo {

using namespace method_id;

namespace {

// Reads four bytes as a little-endian number.
UInt32 ReadUi32(const Byte* p) {
    return UInt32{p[0]} | (UInt32{p[1]} << 8) | (UInt32{p[2]} << 16) | (UInt32{p[3]} << 24);
}

}  // namespace

bool IsBlockFilterMethod(UInt32 method) {
    switch (method) {
        case kDelta: case kX86: case kPpc: case kIa64: case kArm: case kArmThumb: case kSparc: case kArm64: case kRiscV:
            return true;
        default:
            return false;
    }
}

bool BlockFilter::Init(const CSzCoderInfo& coder, const Byte* props) {
    const Byte* const p = props + coder.PropsOffset;
    const UInt32 method = coder.MethodID;
    if (method == kDelta) {
        if (coder.PropsSize != 1) return false;
        kind_ = Kind::Delta;
        // The property byte holds the distance minus one, so 0 gives 1 and 255 gives 256.
        deltaDistance_ = unsigned{p[0]} + 1;
        Delta_Init(deltaState_);
        return true;
    }
    if (method == kArm64 || method == kRiscV) {
        // An optional start position; ARM64 code is 4-aligned, RISC-V 2-aligned.
        if (coder.PropsSize == 4) {
            pc_ = ReadUi32(p);
            // A start position that is not aligned to the instruction size is refused.
            if ((pc_ & (method == kArm64 ? 3u : 1u)) != 0) return false;
        } else if (coder.PropsSize != 0) {
            return false;
        }
        kind_ = Kind::Branch;
        converter_ = method == kArm64 ? &z7_BranchConv_ARM64_Dec : &z7_BranchConv_RISCV_Dec;
        return true;
    }
    // Every filter left takes no properties at all.
    if (coder.PropsSize != 0) return false;
    switch (method) {
        case kX86: kind_ = Kind::X86; x86State_ = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL; return true;
        case kPpc: converter_ = &z7_BranchConv_PPC_Dec; break;
        case kIa64: converter_ = &z7_BranchConv_IA64_Dec; break;
        case kArm: converter_ = &z7_BranchConv_ARM_Dec; break;
        case kArmThumb: converter_ = &z7_BranchConv_ARMT_Dec; break;
        case kSparc: converter_ = &z7_BranchConv_SPARC_Dec; break;
        default: return false;
    }
    kind_ = Kind::Branch;
    return true;
}

// Converts only out[done_, available). A converter may stop before the end of what it was given
// when an instruction could run past it, so `converted` can be less than `size`. The bytes it did
// not reach are tried again in the next call, once more output has come.
size_t BlockFilter::Advance(Byte* out, size_t available, bool last) {
    if (available > done_) {
        Byte* const from = out + done_;
        const SizeT size = available - done_;
        SizeT converted = size;
        switch (kind_) {
            case Kind::None: break;
            case Kind::Delta: Delta_Decode(deltaState_, deltaDistance_, from, size); break;
            case Kind::X86: converted = static_cast<SizeT>(z7_BranchConvSt_X86_Dec(from, size, pc_, &x86State_) - from); break;
            case Kind::Branch: converted = static_cast<SizeT>(converter_(from, size, pc_) - from); break;
        }
        // pc_ follows the converted bytes only, so the next call starts at the right position.
        pc_ += static_cast<UInt32>(converted);
        done_ += converted;
    }
    // At the block's end, the unconverted tail counts as final as it is.
    if (last) done_ = available;
    return done_;
}

}  // namespace ravlo
