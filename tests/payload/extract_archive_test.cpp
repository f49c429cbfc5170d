// ExtractArchive on archives in memory: the status it reports for bad input, and what stays on
// disk when an entry in the middle is damaged.
#include "payload/archive_extractor.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "payload/memory_in_stream.h"
#include "tests/payload/payload_fixtures.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::ScratchDir;

struct Outcome {
    SRes status;
    std::vector<std::wstring> done;
};

// A reader of its own for each thread that decodes blocks ahead.
class MemoryReader : public ravlo::SeekReader {
public:
    explicit MemoryReader(const std::vector<unsigned char>& bytes) : stream_(bytes.data(), bytes.size()) {}
    ISeekInStreamPtr Sdk() const override { return stream_.Sdk(); }

private:
    ravlo::MemoryInStream stream_;
};

// With `ahead`, small blocks are decoded whole ahead of the writer on other threads; without, every
// block streams.
Outcome Extract(const std::vector<unsigned char>& archive, const std::wstring& dest, bool ahead = false) {
    Outcome run{};
    ravlo::MemoryInStream stream(archive.data(), archive.size());
    const ravlo::FileDoneCallback onDone = [&](const std::wstring& path) { run.done.push_back(path); };
    const ravlo::OpenReader open = [&]() -> std::unique_ptr<ravlo::SeekReader> {
        return std::make_unique<MemoryReader>(archive);
    };
    run.status = ravlo::ExtractArchive(stream.Sdk(), dest, onDone, nullptr, ahead ? open : nullptr);
    return run;
}

std::vector<unsigned char> Flipped(std::vector<unsigned char> bytes, size_t at) {
    bytes.at(at) ^= 0xFF;
    return bytes;
}

TEST(ExtractArchive, ReportsTheDecodersStatusForBadInput) {
    const auto app = ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"app.7z"));
    ASSERT_GT(app.size(), 1000u);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<SRes> expected;
    };
    const Case cases[] = {
        {"Empty", {}, {SZ_ERROR_NO_ARCHIVE}},
        {"NotAnArchive", ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"junk.7z")), {SZ_ERROR_NO_ARCHIVE}},
        {"Unsupported", ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"unknown.7z")), {SZ_ERROR_UNSUPPORTED}},
        {"StartHeaderOnly", std::vector<unsigned char>(app.begin(), app.begin() + 32), {SZ_ERROR_INPUT_EOF}},
        {"Truncated", std::vector<unsigned char>(app.begin(), app.end() - 1), {SZ_ERROR_INPUT_EOF}},
        {"StartHeaderChecksum", Flipped(app, 20), {SZ_ERROR_CRC}},
        {"PackedData", Flipped(app, 32 + 100), {SZ_ERROR_DATA, SZ_ERROR_CRC}},
        {"HeaderAtTheEnd", Flipped(app, app.size() - 10), {SZ_ERROR_ARCHIVE, SZ_ERROR_CRC}},
    };
    for (const Case& c : cases) {
        ScratchDir dest;
        const Outcome run = Extract(c.bytes, dest.Path());
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), run.status), c.expected.end())
            << c.name << ": status " << run.status;
    }
}

// A damaged entry in the middle: the entries before it are written, it and the ones after are not.
TEST(ExtractArchive, StopsAtADamagedEntryAndKeepsTheOnesBefore) {
    // Copy stores each file's bytes as they are, so one file's bytes can be found and damaged.
    const auto archive = ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"mode_copy.7z"));
    const std::string marker = "item 7\r\nitem 7\r\n";  // only in many/item07.txt
    const auto at = std::search(archive.begin(), archive.end(), marker.begin(), marker.end());
    ASSERT_NE(at, archive.end());

    ScratchDir clean;
    const Outcome good = Extract(archive, clean.Path());
    ASSERT_EQ(good.status, SZ_OK);
    const auto position = std::find(good.done.begin(), good.done.end(), clean / L"many\\item07.txt");
    ASSERT_NE(position, good.done.end());
    const size_t index = static_cast<size_t>(position - good.done.begin());
    ASSERT_GT(index, 0u);

    // Blocks streamed one at a time, and blocks decoded whole ahead of the writer.
    for (const bool ahead : {false, true}) {
        ScratchDir out;
        const Outcome bad = Extract(Flipped(archive, static_cast<size_t>(at - archive.begin()) + 3), out.Path(), ahead);
        EXPECT_EQ(bad.status, SZ_ERROR_CRC) << ahead;
        ASSERT_EQ(bad.done.size(), index) << ahead;
        for (size_t i = 0; i < good.done.size(); ++i) {
            const std::wstring relative = good.done[i].substr(clean.Path().size());
            EXPECT_EQ(ravlo::test::Exists(out.Path() + relative), i < index) << i << " " << ahead;
        }
    }
}

// A solid block damaged near its end: the files whose bytes came before the damage are written
// whole, the one being written when it shows is removed, nothing after it is written. The
// callbacks run on the calling thread, in entry order.
TEST(ExtractArchive, ABlockDamagedNearItsEndRemovesTheFileBeingWritten) {
    const auto archive = ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"tail.7z"));
    ASSERT_GT(archive.size(), size_t{3} << 20);
    uint64_t headerOffset = 0;  // the block's packed bytes end where the (plain) header starts
    for (int i = 7; i >= 0; --i) headerOffset = (headerOffset << 8) | archive[12 + i];
    const size_t packedEnd = static_cast<size_t>(32 + headerOffset);
    ASSERT_LT(packedEnd, archive.size());
    ASSERT_EQ(archive[packedEnd], 0x01) << "the header must follow the packed bytes, uncompressed";

    ScratchDir clean;
    const Outcome good = Extract(archive, clean.Path());
    ASSERT_EQ(good.status, SZ_OK);
    ASSERT_EQ(good.done.size(), 2u);
    // Streamed, and decoded whole ahead of the writer (the block is under 16 MiB).
    for (const bool ahead : {false, true}) {
        for (const size_t back : {size_t{6}, size_t{40}, size_t{3000}}) {
            ScratchDir dest;
            std::vector<DWORD> threads;
            const auto damaged = Flipped(archive, packedEnd - back);
            ravlo::MemoryInStream stream(damaged.data(), damaged.size());
            const ravlo::OpenReader open = [&]() -> std::unique_ptr<ravlo::SeekReader> {
                return std::make_unique<MemoryReader>(damaged);
            };
            std::vector<std::wstring> done;
            const SRes status = ravlo::ExtractArchive(
                stream.Sdk(), dest.Path(),
                [&](const std::wstring& path) {
                    done.push_back(path);
                    threads.push_back(GetCurrentThreadId());
                },
                nullptr, ahead ? open : nullptr);
            EXPECT_NE(status, SZ_OK) << back << " " << ahead;
            // On disk: the first file, whole, reported done on this thread; not the one being written.
            ASSERT_EQ(done, std::vector<std::wstring>{dest / L"1_first.bin"}) << back << " " << ahead;
            EXPECT_EQ(threads[0], GetCurrentThreadId()) << back << " " << ahead;
            EXPECT_EQ(ravlo::test::ListFiles(dest.Path()), std::vector<std::wstring>{L"1_first.bin"}) << back;
            EXPECT_EQ(ravlo::test::ReadBytes(dest / L"1_first.bin"), ravlo::test::ReadBytes(clean / L"1_first.bin"));
        }
    }
}

// Over an earlier installation: a file the archive replaces keeps its bytes until the new ones have
// passed their check, so a damaged entry leaves the earlier file as it was (and no file beside it);
// an intact archive replaces it whole.
TEST(ExtractArchive, AnExistingFileSurvivesADamagedReplacement) {
    const auto archive = ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"tail.7z"));
    uint64_t headerOffset = 0;
    for (int i = 7; i >= 0; --i) headerOffset = (headerOffset << 8) | archive[12 + i];
    const size_t packedEnd = static_cast<size_t>(32 + headerOffset);
    ScratchDir clean;
    ASSERT_EQ(Extract(archive, clean.Path()).status, SZ_OK);
    const std::vector<unsigned char> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', '\r', '\n'};
    const auto plant = [&](const std::wstring& path) {
        ravlo::unique_hfile file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file && WriteFile(file.get(), earlier.data(), static_cast<DWORD>(earlier.size()), &written, nullptr));
    };
    for (const bool ahead : {false, true}) {
        ScratchDir dest;
        plant(dest / L"2_large.bin");
        EXPECT_NE(Extract(Flipped(archive, packedEnd - 40), dest.Path(), ahead).status, SZ_OK) << ahead;
        EXPECT_EQ(ravlo::test::ReadBytes(dest / L"2_large.bin"), earlier) << ahead;
        EXPECT_EQ(ravlo::test::ListFiles(dest.Path()), (std::vector<std::wstring>{L"1_first.bin", L"2_large.bin"}))
            << ahead;

        ASSERT_EQ(Extract(archive, dest.Path(), ahead).status, SZ_OK) << ahead;
        EXPECT_EQ(ravlo::test::ReadBytes(dest / L"2_large.bin"), ravlo::test::ReadBytes(clean / L"2_large.bin"));
        EXPECT_EQ(ravlo::test::ListFiles(dest.Path()), (std::vector<std::wstring>{L"1_first.bin", L"2_large.bin"}));
    }
}

TEST(ExtractArchive, FolderInThePlaceOfAFileIsACreationFailure) {
    const auto archive = ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"lock.7z"));
    ScratchDir dest;
    CreateDirectoryW((dest / L"2_locked.txt").c_str(), nullptr);
    std::vector<std::pair<std::wstring, DWORD>> errors;
    ravlo::MemoryInStream stream(archive.data(), archive.size());
    const ravlo::CreateErrorCallback onError = [&](const std::wstring& path, DWORD code) {
        errors.emplace_back(path, code);
        return 1;
    };
    EXPECT_EQ(ravlo::ExtractArchive(stream.Sdk(), dest.Path(), nullptr, onError), SZ_OK);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, dest / L"2_locked.txt");
    EXPECT_EQ(errors[0].second, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ravlo::test::Exists(dest / L"3_later.txt"));
}

}  // namespace
