// The pieces under the extractor: the in-memory stream, the capped allocator and the filter stage
// that runs while a block is still being decoded.
#include <windows.h>

#include <Bra.h>
#include <Delta.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "payload/block_filter.h"
#include "payload/capped_allocator.h"
#include "payload/memory_in_stream.h"

namespace {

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
    EXPECT_EQ(buffer[2], 3);  // nothing written beyond what was delivered
    size = 8;
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(size, 0u);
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
        EXPECT_EQ(stream.Position(), static_cast<uint64_t>(step.position)) << step.offset;
    }
    unsigned char buffer[4];
    size_t size = sizeof(buffer);
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(size, 0u);  // past the end reads as the end

    Int64 pos = 0;
    EXPECT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, static_cast<ESzSeek>(7)), ERROR_INVALID_PARAMETER);
    pos = 3;
    ASSERT_EQ(ISeekInStream_Seek(stream.Sdk(), &pos, SZ_SEEK_SET), SZ_OK);
    size = 2;
    ASSERT_EQ(ISeekInStream_Read(stream.Sdk(), buffer, &size), SZ_OK);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 4);
}

TEST(CappedAllocator, RefusesOverEitherLimitAndCountsWhatIsAlive) {
    ravlo::CappedAllocator alloc(1000, 2500);
    EXPECT_EQ(ISzAlloc_Alloc(alloc.Sdk(), 1001), nullptr);
    EXPECT_TRUE(alloc.Refused());
    void* a = ISzAlloc_Alloc(alloc.Sdk(), 1000);
    void* b = ISzAlloc_Alloc(alloc.Sdk(), 1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    static_cast<unsigned char*>(a)[999] = 1;  // the whole size is usable
    EXPECT_GE(alloc.LiveBytes(), 2000u);
    EXPECT_EQ(ISzAlloc_Alloc(alloc.Sdk(), 600), nullptr);  // 2000 + 600 is over the total
    ISzAlloc_Free(alloc.Sdk(), a);
    void* c = ISzAlloc_Alloc(alloc.Sdk(), 600);
    EXPECT_NE(c, nullptr);
    ISzAlloc_Free(alloc.Sdk(), b);
    ISzAlloc_Free(alloc.Sdk(), c);
    ISzAlloc_Free(alloc.Sdk(), nullptr);
    EXPECT_EQ(alloc.LiveBytes(), 0u);

    alloc.SetSingleLimit(2000);
    void* d = ISzAlloc_Alloc(alloc.Sdk(), 1500);
    EXPECT_NE(d, nullptr);
    ISzAlloc_Free(alloc.Sdk(), d);
    EXPECT_EQ(ISzAlloc_Alloc(alloc.Sdk(), static_cast<size_t>(-1)), nullptr);  // no wrap-around
}

// The filter stage converts the block as it grows; the result must be what one conversion of
// the finished block gives (what the SDK does), for every split of the block.
struct FilterCase {
    const char* name;
    UInt32 method;
    std::vector<Byte> props;
};

class BlockFilterStreaming : public ::testing::TestWithParam<FilterCase> {};

std::vector<Byte> WholeBlock(const FilterCase& c, std::vector<Byte> data) {
    Byte* p = data.data();
    const SizeT n = data.size();
    switch (c.method) {
        case 0x03: {
            Byte state[DELTA_STATE_SIZE];
            Delta_Init(state);
            Delta_Decode(state, unsigned{c.props[0]} + 1, p, n);
            break;
        }
        case 0x3030103: {
            UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
            z7_BranchConvSt_X86_Dec(p, n, 0, &state);
            break;
        }
        case 0x3030205: z7_BranchConv_PPC_Dec(p, n, 0); break;
        case 0x3030401: z7_BranchConv_IA64_Dec(p, n, 0); break;
        case 0x3030501: z7_BranchConv_ARM_Dec(p, n, 0); break;
        case 0x3030701: z7_BranchConv_ARMT_Dec(p, n, 0); break;
        case 0x3030805: z7_BranchConv_SPARC_Dec(p, n, 0); break;
        case 0x0A: z7_BranchConv_ARM64_Dec(p, n, c.props.empty() ? 0 : 0x1000); break;
        case 0x0B: z7_BranchConv_RISCV_Dec(p, n, 0); break;
    }
    return data;
}

TEST_P(BlockFilterStreaming, GivesTheSameBytesAsOneConversion) {
    std::mt19937 random(12345);
    std::vector<Byte> data(64 * 1024);
    for (Byte& b : data) {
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
    for (int split = 0; split < 20; ++split) {
        std::vector<Byte> out = data;
        ravlo::BlockFilter filter;
        ASSERT_TRUE(filter.Init(coder, GetParam().props.data()));
        size_t decoded = 0, final = 0;
        while (decoded < out.size()) {
            decoded = std::min(out.size(), decoded + 1 + random() % (split < 10 ? 17 : 9000));
            const size_t now = filter.Advance(out.data(), decoded, false);
            ASSERT_GE(now, final);
            ASSERT_LE(now, decoded);
            // Bytes reported final never change afterwards.
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(now), expected.begin()));
            final = now;
        }
        EXPECT_EQ(filter.Advance(out.data(), out.size(), true), out.size());
        EXPECT_EQ(out, expected) << "split " << split;
    }
}

const FilterCase kFilters[] = {
    {"Delta4", 0x03, {3}},          {"X86", 0x3030103, {}},       {"PowerPc", 0x3030205, {}},
    {"Ia64", 0x3030401, {}},        {"Arm", 0x3030501, {}},       {"ArmThumb", 0x3030701, {}},
    {"Sparc", 0x3030805, {}},       {"Arm64", 0x0A, {}},          {"Arm64WithStart", 0x0A, {0x00, 0x10, 0, 0}},
    {"RiscV", 0x0B, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, BlockFilterStreaming, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockFilter, RefusesPropertiesTheFormatDoesNotDefine) {
    struct Bad {
        UInt32 method;
        std::vector<Byte> props;
    };
    const Bad bad[] = {{0x03, {}}, {0x03, {1, 2}}, {0x3030103, {1}}, {0x0A, {1, 0, 0, 0}}, {0x0B, {1, 0, 0, 0}},
                       {0x0A, {0, 0}}, {0x21, {}}};
    for (const Bad& b : bad) {
        CSzCoderInfo coder{};
        coder.MethodID = b.method;
        coder.NumStreams = 1;
        coder.PropsSize = static_cast<Byte>(b.props.size());
        ravlo::BlockFilter filter;
        EXPECT_FALSE(filter.Init(coder, b.props.data())) << std::hex << b.method;
    }
}

}  // namespace
