// The pieces under the extractor: the in-memory stream, the capped allocator and the filter stage
// that runs while a block is still being decoded.
#include <windows.h>

#include <Bra.h>
#include <Delta.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "payload/archive_extractor.h"
#include "payload/block_filter.h"
#include "payload/capped_allocator.h"
#include "payload/file_in_stream.h"
#include "payload/memory_in_stream.h"
#include "payload/method_ids.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace ravlo::method_id;

// Reading 3 bytes, then asking for 8, gives the remaining 2. A third read gives 0 bytes with
// SZ_OK, so the end is an empty read, not an error.
TEST(MemoryInStream, ReadsUpToTheEndAndNeverPast) {
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    ravlo::MemoryInStream stream(bytes, sizeof(bytes));
    unsigned char buffer[8] = {};
    size_t size = 3;
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buffer[2], 3);
    size = 8;
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(size, 2u);  // the rest only
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    // This byte still holds 3 from the first read, which shows the short read wrote only two
    // bytes.
    EXPECT_EQ(buffer[2], 3);  // nothing written beyond what was delivered
    size = 8;
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(size, 0u);
}

// The payload resource is read where it lies: its first two bytes come out exchanged whichever
// read covers them, and the bytes themselves are never changed.
TEST(MemoryInStream, ExchangedHeadIsPutRightInEveryReadAndNeverInTheSource) {
    const unsigned char stored[] = {'z', '7', 0xBC, 0xAF, 0x27};
    struct Case {
        Int64 from;
        size_t size;
        const char* expected;
    };
    // Each case is a start offset, a size and the bytes expected. For example, {1, 1, "z"} reads
    // byte 1 alone and gets the byte stored at 0, so the exchange follows the position, whatever
    // the read's bounds.
    const Case cases[] = {{0, 5, "7z\xBC\xAF'"}, {0, 1, "7"}, {1, 1, "z"}, {1, 3, "z\xBC\xAF"}, {2, 3, "\xBC\xAF'"}};
    for (const Case& c : cases) {
        // A fresh stream for each case, so no case depends on the position left by another.
        ravlo::MemoryInStream stream(stored, sizeof(stored), ravlo::MemoryInStream::Head::Exchanged);
        Int64 pos = c.from;
        ASSERT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, SZ_SEEK_SET), SZ_OK);
        unsigned char buffer[8] = {};
        size_t size = c.size;
        ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.expected) << c.from << "+" << c.size;
    }
    EXPECT_EQ(stored[0], 'z');
    EXPECT_EQ(stored[1], '7');
    // A one-byte source has no pair to exchange.
    const unsigned char single[] = {'x'};  // too short to exchange: read as it is
    ravlo::MemoryInStream stream(single, 1, ravlo::MemoryInStream::Head::Exchanged);
    unsigned char buffer[2] = {};
    size_t size = 2;
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(MemoryInStream, SeeksFromEachOrigin) {
    const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ravlo::MemoryInStream stream(bytes, sizeof(bytes));
    struct Step {
        Int64 offset;
        ESzSeek origin;
        SRes result;
        Int64 position;  // reported and current position afterwards
    };
    // Each step starts from the position the previous one left. For example, {-5, CUR} takes 6 to
    // 1, while {-8, CUR} from 7 would reach -1 and is refused. Seeking to 25, past the 10-byte
    // end, is allowed.
    const Step steps[] = {
        {4, SZ_SEEK_SET, SZ_OK, 4},   {2, SZ_SEEK_CUR, SZ_OK, 6},   {-5, SZ_SEEK_CUR, SZ_OK, 1},
        {0, SZ_SEEK_END, SZ_OK, 10},  {-3, SZ_SEEK_END, SZ_OK, 7},  {-8, SZ_SEEK_CUR, SZ_ERROR_PARAM, 7},
        {-1, SZ_SEEK_SET, SZ_ERROR_PARAM, 7}, {25, SZ_SEEK_SET, SZ_OK, 25},
    };
    for (const Step& step : steps) {
        Int64 pos = step.offset;
        EXPECT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, step.origin), step.result) << step.offset;
        if (step.result == SZ_OK) {
            EXPECT_EQ(pos, step.position) << step.offset;
        }
        // Checked on failure too: a refused seek leaves the position where it was.
        EXPECT_EQ(stream.Position(), static_cast<uint64_t>(step.position)) << step.offset;
    }
    unsigned char buffer[4];
    size_t size = sizeof(buffer);
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(size, 0u);  // past the end reads as the end

    Int64 pos = 0;
    // An unknown origin is refused. The seek to 3 and read of bytes 3 and 4 then show the stream
    // still works.
    EXPECT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, static_cast<ESzSeek>(7)), SZ_ERROR_PARAM);
    pos = 3;
    ASSERT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, SZ_SEEK_SET), SZ_OK);
    size = 2;
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 4);
}

// A new file in `dir` holding `bytes`, opened with `access` only.
ravlo::unique_hfile OpenNewFile(const ravlo::test::ScratchDir& dir, const std::string& bytes, DWORD access) {
    const std::wstring path = dir / L"data.bin";
    ravlo::test::WriteFileText(path, bytes);
    // The handle may be invalid if CreateFileW fails, so callers assert on it.
    return ravlo::unique_hfile(
        CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A failed platform call gives the SDK its own read error; the platform's error is kept beside it.
// (As a result code itself, ERROR_ACCESS_DENIED would read as SZ_ERROR_PARAM and
// ERROR_INVALID_HANDLE as SZ_ERROR_INPUT_EOF.)
TEST(FileInStream, ReadFailureIsAnSdkReadErrorWithThePlatformErrorKept) {
    ravlo::test::ScratchDir dir(L"stream");
    const ravlo::unique_hfile writeOnly = OpenNewFile(dir, "7z bytes", GENERIC_WRITE);
    ASSERT_TRUE(writeOnly);
    struct Case {
        const char* name;
        HANDLE file;
        DWORD error;
    };
    const Case cases[] = {
        {"opened without read access", writeOnly.get(), ERROR_ACCESS_DENIED},
        {"no file at all", INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        ravlo::FileInStream stream(c.file);
        // No error is recorded before the first call.
        EXPECT_EQ(stream.LastError(), 0u) << c.name;
        unsigned char buffer[8] = {};
        size_t size = sizeof(buffer);
        EXPECT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_ERROR_READ) << c.name;
        // On failure the size comes back 0, so no bytes count as delivered.
        EXPECT_EQ(size, 0u) << c.name;
        EXPECT_EQ(stream.LastError(), c.error) << c.name;

        // The extraction reports the SDK's code as it comes from the stream.
        ravlo::FileInStream extracted(c.file);
        EXPECT_EQ(ravlo::ExtractArchive(extracted.Sdk(), dir.Path(), nullptr, nullptr), SZ_ERROR_READ) << c.name;
        EXPECT_EQ(extracted.LastError(), c.error) << c.name;
    }
}

TEST(FileInStream, SeekFailureIsAnSdkReadErrorAndAnUnknownOriginAParameterError) {
    ravlo::test::ScratchDir dir(L"stream");
    const ravlo::unique_hfile file = OpenNewFile(dir, "0123456789", GENERIC_READ);
    ASSERT_TRUE(file);
    ravlo::FileInStream stream(file.get());

    Int64 pos = -1;
    // A negative absolute position is refused by the platform with ERROR_NEGATIVE_SEEK, which the
    // SDK sees as a read error. The unknown origin below is instead a parameter error, with
    // ERROR_INVALID_PARAMETER kept.
    EXPECT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, SZ_SEEK_SET), SZ_ERROR_READ);
    EXPECT_EQ(stream.LastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    pos = 0;
    EXPECT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, static_cast<ESzSeek>(7)), SZ_ERROR_PARAM);
    EXPECT_EQ(stream.LastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A good stream still reads and seeks after a failure.
    pos = -3;
    // -3 from the end of 10 bytes gives 7, so a read of 8 delivers the 3 left.
    ASSERT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, SZ_SEEK_END), SZ_OK);
    EXPECT_EQ(pos, 7);
    unsigned char buffer[8] = {};
    size_t size = sizeof(buffer);
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "789");
}

TEST(CappedAllocator, RefusesOverEitherLimitAndCountsWhatIsAlive) {
    // Going by the checks below, 1000 bytes is the largest single block and 2500 the live total.
    ravlo::CappedAllocator alloc(1000, 2500);
    EXPECT_EQ(ISzAlloc_Alloc(alloc.Sdk(), 1001), nullptr);
    EXPECT_TRUE(alloc.Refused());
    void* a = ISzAlloc_Alloc(alloc.Sdk(), 1000);
    void* b = ISzAlloc_Alloc(alloc.Sdk(), 1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    static_cast<unsigned char*>(a)[999] = 1;  // the whole size is usable
    EXPECT_GE(alloc.LiveBytes(), 2000u);
    // Freeing a below leaves 1000 live, so the same 600 then fits (1600).
    EXPECT_EQ(ISzAlloc_Alloc(alloc.Sdk(), 600), nullptr);  // 2000 + 600 is over the total
    ISzAlloc_Free(alloc.Sdk(), a);
    void* c = ISzAlloc_Alloc(alloc.Sdk(), 600);
    EXPECT_NE(c, nullptr);
    ISzAlloc_Free(alloc.Sdk(), b);
    ISzAlloc_Free(alloc.Sdk(), c);
    // Freeing null is accepted and leaves the count at 0.
    ISzAlloc_Free(alloc.Sdk(), nullptr);
    EXPECT_EQ(alloc.LiveBytes(), 0u);

    // Raising the single limit lets 1500 through, which stays under the 2500 total.
    alloc.SetSingleLimit(2000);
    void* d = ISzAlloc_Alloc(alloc.Sdk(), 1500);
    EXPECT_NE(d, nullptr);
    ISzAlloc_Free(alloc.Sdk(), d);
    // The largest size_t is refused rather than wrapping when added to the live total.
    EXPECT_EQ(ISzAlloc_Alloc(alloc.Sdk(), static_cast<size_t>(-1)), nullptr);  // no wrap-around
}

// The filter stage converts the block as it grows; the result must be what one conversion of
// the finished block gives (what the SDK does), for every split of the block.
struct FilterCase {
    const char* name;
    UInt32 method;
    // The coder properties exactly as the archive would store them.
    std::vector<Byte> props;
};

class BlockFilterStreaming : public ::testing::TestWithParam<FilterCase> {};

// The reference result: one conversion of the whole block from position 0. The data is taken by
// value, so the caller's input is unchanged.
std::vector<Byte> WholeBlock(const FilterCase& c, std::vector<Byte> data) {
    Byte* p = data.data();
    const SizeT n = data.size();
    switch (c.method) {
        case kDelta: {
            Byte state[DELTA_STATE_SIZE];
            Delta_Init(state);
            // The delta distance is the property byte plus one, so {3} gives distance 4, as in
            // "Delta4".
            Delta_Decode(state, unsigned{c.props[0]} + 1, p, n);
            break;
        }
        case kX86: {
            UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
            z7_BranchConvSt_X86_Dec(p, n, 0, &state);
            break;
        }
        case kPpc: z7_BranchConv_PPC_Dec(p, n, 0); break;
        case kIa64: z7_BranchConv_IA64_Dec(p, n, 0); break;
        case kArm: z7_BranchConv_ARM_Dec(p, n, 0); break;
        case kArmThumb: z7_BranchConv_ARMT_Dec(p, n, 0); break;
        case kSparc: z7_BranchConv_SPARC_Dec(p, n, 0); break;
        // The only Arm64 case with properties is Arm64WithStart. Its bytes {0x00, 0x10, 0, 0},
        // read little-endian, give start 0x1000.
        case kArm64: z7_BranchConv_ARM64_Dec(p, n, c.props.empty() ? 0 : 0x1000); break;
        case kRiscV: z7_BranchConv_RISCV_Dec(p, n, 0); break;
    }
    return data;
}

TEST_P(BlockFilterStreaming, GivesTheSameBytesAsOneConversion) {
    // A fixed seed, so a failing split repeats on every run.
    std::mt19937 random(12345);
    std::vector<Byte> data(64 * 1024);
    for (Byte& b : data) {
        // 3 bytes in 16 are 0xE8, one in 16 each is 0xEB, 0x94 or 0x48, and the rest are random.
        const unsigned r = random() % 16;  // dense in opcodes the converters look for
        b = r < 3 ? 0xE8 : r < 4 ? 0xEB : r < 5 ? 0x94 : r < 6 ? 0x48 : static_cast<Byte>(random());
    }
    const std::vector<Byte> expected = WholeBlock(GetParam(), data);
    ASSERT_NE(expected, data) << "the data must exercise the filter";

    // The coder description as the archive gives it: properties in the block's coder data.
    CSzCoderInfo coder{};
    coder.MethodID = GetParam().method;
    coder.NumStreams = 1;
    coder.PropsOffset = 0;
    coder.PropsSize = static_cast<Byte>(GetParam().props.size());
    // Splits 0 to 9 grow the decoded prefix by 1 to 17 bytes at a time, and splits 10 to 19 by 1
    // to 9000. The engine keeps running across splits, so every split differs.
    for (int split = 0; split < 20; ++split) {
        std::vector<Byte> out = data;
        ravlo::BlockFilter filter;
        ASSERT_TRUE(filter.Init(coder, GetParam().props.data()));
        size_t decoded = 0, final = 0;
        while (decoded < out.size()) {
            decoded = std::min(out.size(), decoded + 1 + random() % (split < 10 ? 17 : 9000));
            // Advance gets the length decoded so far and returns how many leading bytes are final.
            // That count never falls and never exceeds the decoded length.
            const size_t now = filter.Advance(out.data(), decoded, false);
            ASSERT_GE(now, final);
            ASSERT_LE(now, decoded);
            // Bytes reported final never change afterwards.
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(now), expected.begin()));
            final = now;
        }
        // The last call, with true, finishes the tail, so the whole block is final.
        EXPECT_EQ(filter.Advance(out.data(), out.size(), true), out.size());
        EXPECT_EQ(out, expected) << "split " << split;
    }
}

// Shared by the streaming test and the method check below.
const FilterCase kFilters[] = {
    {"Delta4", kDelta, {3}},   {"X86", kX86, {}},       {"PowerPc", kPpc, {}},
    {"Ia64", kIa64, {}},       {"Arm", kArm, {}},       {"ArmThumb", kArmThumb, {}},
    {"Sparc", kSparc, {}},     {"Arm64", kArm64, {}},   {"Arm64WithStart", kArm64, {0x00, 0x10, 0, 0}},
    {"RiscV", kRiscV, {}},
};

// Each test instance is named by its case's name field.
INSTANTIATE_TEST_SUITE_P(Table, BlockFilterStreaming, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockFilter, TakesTheFilterMethodsOnly) {
    for (const FilterCase& c : kFilters) EXPECT_TRUE(ravlo::IsBlockFilterMethod(c.method)) << c.name;
    // The copy, LZMA, LZMA2 and BCJ2 coders are not taken as filters.
    for (const UInt32 main : {kCopy, kLzma, kLzma2, kBcj2}) EXPECT_FALSE(ravlo::IsBlockFilterMethod(main)) << std::hex << main;
}

TEST(BlockFilter, RefusesPropertiesTheFormatDoesNotDefine) {
    struct Bad {
        UInt32 method;
        std::vector<Byte> props;
    };
    // Delta needs exactly one property byte and X86 none. Arm64 {1, 0, 0, 0} is refused here,
    // though {0x00, 0x10, 0, 0} is accepted in kFilters. The non-filter methods fail even with no
    // properties.
    const Bad bad[] = {{kDelta, {}}, {kDelta, {1, 2}}, {kX86, {1}}, {kArm64, {1, 0, 0, 0}}, {kRiscV, {1, 0, 0, 0}},
                       {kArm64, {0, 0}}, {kLzma2, {}}, {kLzma, {}}, {kCopy, {}}, {kBcj2, {}}};
    for (const Bad& b : bad) {
        CSzCoderInfo coder{};
        coder.MethodID = b.method;
        coder.NumStreams = 1;
        // PropsOffset stays 0 from the value-initialised coder, so the properties are read from
        // the start of b.props.
        coder.PropsSize = static_cast<Byte>(b.props.size());
        ravlo::BlockFilter filter;
        EXPECT_FALSE(filter.Init(coder, b.props.data())) << std::hex << b.method;
    }
}

}  // namespace
