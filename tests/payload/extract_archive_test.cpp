// ExtractArchive on archives in memory: the status it reports for bad input, and what stays on
// disk when an entry in the middle is damaged.
#include "payload/archive_extractor.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payload/memory_in_stream.h"
#include "tests/payload/payload_fixtures.h"
#include "tests/support/scratch_dir.h"

namespace {

using ravlo::test::ScratchDir;

struct Outcome {
    SRes status;
    std::vector<std::wstring> done;
};

Outcome Extract(const std::vector<unsigned char>& archive, const std::wstring& dest) {
    Outcome run{};
    ravlo::MemoryInStream stream(archive.data(), archive.size());
    const ravlo::FileDoneCallback onDone = [&](const std::wstring& path) { run.done.push_back(path); };
    run.status = ravlo::ExtractArchive(stream.Sdk(), dest, onDone, nullptr);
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
        {"Unsupported", ravlo::test::ReadBytes(ravlo::test::FixtureArchive(L"ppmd.7z")), {SZ_ERROR_UNSUPPORTED}},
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

    ScratchDir clean, damaged;
    const Outcome good = Extract(archive, clean.Path());
    ASSERT_EQ(good.status, SZ_OK);
    const auto position = std::find(good.done.begin(), good.done.end(), clean / L"many\\item07.txt");
    ASSERT_NE(position, good.done.end());
    const size_t index = static_cast<size_t>(position - good.done.begin());
    ASSERT_GT(index, 0u);

    const Outcome bad = Extract(Flipped(archive, static_cast<size_t>(at - archive.begin()) + 3), damaged.Path());
    EXPECT_EQ(bad.status, SZ_ERROR_CRC);
    ASSERT_EQ(bad.done.size(), index);
    for (size_t i = 0; i < good.done.size(); ++i) {
        const std::wstring relative = good.done[i].substr(clean.Path().size());
        EXPECT_EQ(ravlo::test::Exists(damaged.Path() + relative), i < index) << i;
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
