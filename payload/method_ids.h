// Coder method ids of the 7z format, as a block's coder list spells them.
#pragma once

#include <7zTypes.h>

namespace ravlo::method_id {

// Main coders.
constexpr UInt32 kCopy = 0x00;
constexpr UInt32 kLzma2 = 0x21;
constexpr UInt32 kLzma = 0x030101;
constexpr UInt32 kBcj2 = 0x0303011B;  // four streams; only the SDK decodes it
constexpr UInt32 kPpmd = 0x030401;
constexpr UInt32 kBzip2 = 0x040202;
constexpr UInt32 kDeflate = 0x040108;

// Filters.
constexpr UInt32 kDelta = 0x03;
constexpr UInt32 kX86 = 0x03030103;  // BCJ
constexpr UInt32 kPpc = 0x03030205;
constexpr UInt32 kIa64 = 0x03030401;
constexpr UInt32 kArm = 0x03030501;
constexpr UInt32 kArmThumb = 0x03030701;
constexpr UInt32 kSparc = 0x03030805;
constexpr UInt32 kArm64 = 0x0A;
constexpr UInt32 kRiscV = 0x0B;

}  // namespace ravlo::method_id
