// The skin package: entries found by path, and clear errors for what is not a usable package.
#include "ui/package.h"

#include <gtest/gtest.h>

#include "zip_builder.h"

namespace ravlo::ui {
namespace {

using test::MakeZip;
using test::ZipEntry;

// Opens from a buffer. Package::Open returns null and fills error when the bytes are not a usable
// package.
std::unique_ptr<Package> OpenBytes(const std::string& bytes, std::wstring& error) {
    return Package::Open(bytes.data(), bytes.size(), error);
}

// Reads an entry and expects success. On failure the test is marked failed and the bytes are
// returned as Read left them.
std::string ReadOk(const Package& p, std::wstring_view path) {
    std::string bytes;
    std::wstring error;
    EXPECT_TRUE(p.Read(path, bytes, error)) << std::string(path.begin(), path.end());
    return bytes;
}

// Builds repeatable text of exactly n bytes. Whole "line k" lines, with k = i*7919 % 1000 (919 for
// i = 1), are appended until there are at least n bytes, and resize then cuts the last line short.
std::string LongText(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
    s.resize(n);
    return s;
}

// Lookup ignores the case of letters, treats a backslash as a slash and ignores a leading slash.
// Names with a trailing slash, like "Image/", are not entries. EntryNames keeps the archive order
// and the names as written.
TEST(Package, FindsEntriesByPathWhateverTheCaseAndSeparator) {
    const std::string layout = "<Window/>" + LongText(5000);
    std::string zip = MakeZip({
        {"Layout/Layout.xml", layout, true},
        {"font.xml", "<Fonts/>", false},
        {"Image/", "", false},
        {"Image/Bk@150.png", "png-150", false},
    });
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p) << std::string(error.begin(), error.end());
    struct Case {
        const wchar_t* path;
        std::string expected;
    } cases[] = {
        {L"Layout/Layout.xml", layout}, {L"layout/LAYOUT.XML", layout}, {L"Layout\\Layout.xml", layout},
        {L"/Layout/Layout.xml", layout}, {L"font.xml", "<Fonts/>"},       {L"IMAGE\\bk@150.PNG", "png-150"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(p->Contains(c.path));
        EXPECT_EQ(ReadOk(*p, c.path), c.expected);
    }
    // Directories are not entries.
    EXPECT_EQ(p->EntryNames(), (std::vector<std::wstring>{L"Layout/Layout.xml", L"font.xml", L"Image/Bk@150.png"}));
}

// The error quotes the path as it was asked for, and bytes is cleared even though it held "stale".
// A directory prefix, a name cut short and the empty path are all absent.
TEST(Package, AMissingEntryIsAnErrorNamingIt) {
    std::string zip = MakeZip({{"Layout/Layout.xml", "<Window/>"}});
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p);
    for (const wchar_t* path : {L"Layout/Missing.xml", L"Layout", L"Layout/Layout.xm", L""}) {
        std::string bytes = "stale";
        EXPECT_FALSE(p->Contains(path));
        EXPECT_FALSE(p->Read(path, bytes, error));
        EXPECT_EQ(bytes, "");
        EXPECT_EQ(error, L"the skin package has no entry \"" + std::wstring(path) + L"\"");
    }
}

// not a ZIP archive means no central directory could be located: plain text, a PNG, a single byte,
// or the first half of a real archive, whose directory and end record lie in the second half.
// Trimming only the tail gives the separate damaged message. A null buffer of length 0 has a
// message of its own.
TEST(Package, BytesThatAreNoZipAreRefused) {
    std::string good = MakeZip({{"Layout/Layout.xml", LongText(3000)}, {"font.xml", LongText(300)}});
    const wchar_t* notZip = L"the skin package is not a ZIP archive (no readable central directory)";
    const wchar_t* damaged = L"the skin package's directory is damaged";
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* error;
    } cases[] = {
        {"text", "this is not a zip archive at all, only words", notZip},
        {"png signature", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\0'), notZip},
        {"first half of a zip", good.substr(0, good.size() / 2), notZip},
        {"one byte", "P", notZip},
        // The end record survives but the directory it points to is cut.
        {"zip without its last 10 bytes", good.substr(0, good.size() - 10), damaged},
    };
    for (const Case& c : cases) {
        std::wstring error;
        EXPECT_FALSE(OpenBytes(c.bytes, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    std::wstring error;
    EXPECT_FALSE(Package::Open(nullptr, 0, error));
    EXPECT_EQ(error, L"the skin package is empty");
}

// Damaged entries do not stop Open; each fault is found only when that entry is read. The error
// contains both the cause and the path. The CRC is checked for the stored entry as well as the
// deflated one. The 64 MiB limit is checked against the declared size: big.bin holds one byte but
// declares kMaxEntryBytes + 1.
TEST(Package, DamagedEntriesAreErrorsAndTheOthersStillRead) {
    const std::string text = LongText(20000);
    std::string zip = MakeZip({
        {"crc.xml", text, true, 0, /*wrongCrc=*/true},
        {"stored-crc.txt", "abc", false, 0, true},
        {"secret.xml", text, false, /*encrypted*/ 0x0001},
        {"big.bin", "x", false, 0, false, static_cast<uint32_t>(kMaxEntryBytes + 1)},
        {"good.xml", "<Window/>"},
    });
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p);
    struct Case {
        const wchar_t* path;
        const wchar_t* cause;
    } cases[] = {
        {L"crc.xml", L"CRC mismatch"},
        {L"stored-crc.txt", L"CRC mismatch"},
        {L"secret.xml", L"is encrypted"},
        {L"big.bin", L"larger than 64 MiB"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_FALSE(p->Read(c.path, bytes, error)) << std::wstring(c.path).size();
        EXPECT_NE(error.find(c.cause), std::wstring::npos);
        EXPECT_NE(error.find(c.path), std::wstring::npos);
        EXPECT_EQ(bytes, "");
    }
    EXPECT_EQ(ReadOk(*p, L"good.xml"), "<Window/>");
}

// The central directory is untouched, so Open succeeds, and only inflating the entry meets the
// spoiled data. The name "a.xml" is 5 bytes, so the data starts at offset 35 and offsets 75 to 94
// are inverted.
TEST(Package, ACorruptDeflateStreamIsAnError) {
    const std::string text = LongText(50000);
    std::string zip = MakeZip({{"a.xml", text}});
    // The compressed data starts after the 30-byte local header and the name; spoil its middle.
    for (size_t i = 30 + 5 + 40; i < 30 + 5 + 60; ++i) zip[i] = static_cast<char>(zip[i] ^ 0xFF);
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p);
    std::string bytes;
    EXPECT_FALSE(p->Read(L"a.xml", bytes, error));
    EXPECT_NE(error.find(L"damaged"), std::wstring::npos);
}

TEST(Package, AnEntryInflatingBeyondItsDeclaredSizeIsReadNoFurther) {
    // 65 MiB of zeros deflate to about 64 KB; the headers claim 100 bytes, so the read stops there
    // and the entry fails its check instead of filling memory.
    std::string zip = MakeZip({ZipEntry("bomb.bin", std::string(kMaxEntryBytes + (1u << 20), '\0'), true, 0, false, 100u)});
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p);
    std::string bytes;
    EXPECT_FALSE(p->Read(L"bomb.bin", bytes, error));
    // The cap on output shows up as a CRC mismatch, not as a size error.
    EXPECT_EQ(error, L"the skin package's entry \"bomb.bin\" is damaged (CRC mismatch)");
    // Nothing of the 100 bytes read is handed back on failure.
    EXPECT_TRUE(bytes.empty());
}

// Open keeps its own copy of the buffer. Zeroing the caller's string afterwards proves that later
// reads do not touch it.
TEST(Package, KeepsItsOwnCopyOfTheBytes) {
    std::string zip = MakeZip({{"font.xml", "<Fonts/>"}});
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p);
    std::fill(zip.begin(), zip.end(), '\0');  // the resource block is freed after the hand-over
    EXPECT_EQ(ReadOk(*p, L"font.xml"), "<Fonts/>");
}

// The fourth field holds the entry flags, where 0x0800 marks a UTF-8 name. An unflagged name that
// is valid UTF-8 is still read as UTF-8. Otherwise the name is read in code page 437. Case folding
// reaches beyond ASCII, so Ü finds ü.
TEST(Package, NamesInUtf8AndInTheDosCodePage) {
    std::string zip = MakeZip({
        {"Image/\xE5\xAE\x89\xE8\xA3\x85.png", "flagged", false, 0x0800},  // 安装, UTF-8 flag set
        {"Layout/\xE9\xA1\xB5.xml", "unflagged", false, 0},                 // 页, UTF-8 without the flag
        {"dos-\x81.txt", "cp437", false, 0},                                 // ü in code page 437
    });
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p);
    EXPECT_EQ(ReadOk(*p, L"Image/\x5B89\x88C5.png"), "flagged");
    EXPECT_EQ(ReadOk(*p, L"layout\\\x9875.XML"), "unflagged");
    EXPECT_EQ(ReadOk(*p, L"DOS-\x00DC.TXT"), "cp437");  // Ü folds to ü
}

// "a.xml" and "A.XML" normalise to the same key. The earlier entry in the archive is kept, and the
// later one is dropped from both lookup and EntryNames.
TEST(Package, OfTwoEntriesWithOneNameTheFirstIsKept) {
    std::string zip = MakeZip({{"a.xml", "first"}, {"A.XML", "second"}});
    std::wstring error;
    auto p = OpenBytes(zip, error);
    ASSERT_TRUE(p);
    EXPECT_EQ(ReadOk(*p, L"a.xml"), "first");
    EXPECT_EQ(p->EntryNames().size(), 1u);
}

// NormalizeEntryPath lowercases, turns backslashes into slashes and strips every leading
// separator, so "//a/B" becomes "a/b" and a lone "\" becomes empty. Non-ASCII characters pass
// through while the ASCII letters around them are lowercased.
TEST(NormalizeEntryPath, Table) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"Image\\Bk.PNG", L"image/bk.png"}, {L"//a/B", L"a/b"}, {L"", L""}, {L"\\", L""},
        {L"\x5B89\x88C5/X", L"\x5B89\x88C5/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeEntryPath(c.in), c.out) << std::wstring(c.in).size();
}

}  // namespace
}  // namespace ravlo::ui
