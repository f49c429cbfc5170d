// Damaged packages, markup and images in bulk: every reader either succeeds or fails with an
// error text and an empty result; none crashes or hangs (the suite has a time limit).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "common/text.h"
#include "ui/gdiplus_session.h"
#include "ui/image_decode.h"
#include "ui/markup.h"
#include "ui/package.h"
#include "zip_builder.h"

namespace ravlo::ui {
namespace {

// Reads the whole fixture as bytes from the fixture directory behind a Z: drive prefix; a file
// that cannot be opened gives an empty string, which DamagedImagesFailCleanly stops on with
// ASSERT_FALSE.
std::string Fixture(const char* name) {
    std::wstring path = L"Z:" + Utf8ToWide(RAVLO_UI_FIXTURES) + L"/" + Utf8ToWide(name);
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The layout pulls in font.xml through Include and names a.png, b.svg and c.webp, so reading it
// and then decoding those names reaches every entry of the test package.
const char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"600,460\" caption=\"0,0,0,66\">\n"
    "  <Include source=\"font.xml\"/>\n  <VerticalLayout name=\"page\" bkimage=\"a.png\">\n"
    "    <Button name=\"b\" width=\"216\" height=\"38\" normalimage=\"file='b.svg' source='0,0,10,10'\"/>\n"
    "    <Option name=\"o\" selected=\"true\" textpadding=\"17,0,0,0\"/>\n    <Label bkimage=\"c.webp\"/>\n"
    "  </VerticalLayout>\n</Window>\n";
const char kFonts[] = "<Window><Font id=\"0\" name=\"A\" size=\"12\" default=\"true\"/></Window>";
const char kSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><path d=\"M1 1 L15 1 L8 15 Z\" fill=\"#F00\" "
    "stroke=\"#00F\" stroke-width=\"2\"/><circle cx=\"8\" cy=\"8\" r=\"4\" fill=\"url(#g)\"/><defs><linearGradient "
    "id=\"g\"><stop offset=\"0\" stop-color=\"#0F0\"/><stop offset=\"1\" stop-color=\"#00F\"/></linearGradient></defs></svg>";

// Overwrites one to eight randomly chosen bytes with random values (a position can be hit twice or
// get its old value back), then in one call of four cuts the string to a random length from 0 to
// its full size, so the result may be empty or untouched. The empty check keeps the range
// 0..size-1 from being built on an empty string.
void Damage(std::string& bytes, std::mt19937& random) {
    std::uniform_int_distribution<int> flips(1, 8);
    for (int n = flips(random); n > 0 && !bytes.empty(); --n) {
        size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
        bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    }
    if (random() % 4 == 0) bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size())(random));
}

class Robustness : public ::testing::Test {
protected:
    // One GDI+ session lives across every test of this fixture, made before the first and deleted
    // after the last.
    static void SetUpTestSuite() { session_ = new GdiplusSession(); }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    static GdiplusSession* session_;
};
GdiplusSession* Robustness::session_ = nullptr;

TEST_F(Robustness, DamagedPackagesFailCleanly) {
    // The PNG and WebP entries are stored and the markup and SVG deflated, so damage hits both
    // kinds of entry data.
    const std::string good = test::MakeZip({{"Layout/Layout.xml", kLayout}, {"font.xml", kFonts},
                                            {"a.png", Fixture("quad.png"), false}, {"b.svg", kSvg},
                                            {"c.webp", Fixture("quad.webp"), false}});
    // A fixed seed makes the 400 damaged packages the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261213);
    int opened = 0, laidOut = 0, decoded = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = good;
        Damage(bytes, random);
        std::wstring error;
        auto package = Package::Open(bytes.data(), bytes.size(), error);
        if (!package) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++opened;
        // Reads go through the damaged package itself, so the Include of font.xml can fail too.
        FileSource source = [&](std::wstring_view path, std::string& out, std::wstring& why) {
            return package->Read(path, out, why);
        };
        Layout layout;
        MarkupError markupError;
        if (ReadLayout(source, L"Layout/Layout.xml", layout, markupError)) {
            ++laidOut;
            EXPECT_TRUE(layout.root);
        } else {
            EXPECT_FALSE(markupError.message.empty());
        }
        for (const wchar_t* image : {L"a.png", L"b.svg", L"c.webp"}) {
            std::string data;
            if (!package->Read(image, data, error)) {
                EXPECT_FALSE(error.empty());
                EXPECT_TRUE(data.empty());
                continue;
            }
            Bitmap b;
            if (DecodeImage(data, 150, b, error)) {
                ++decoded;
                // The width is widened to size_t before multiplying so the expected pixel count
                // cannot overflow int.
                EXPECT_EQ(b.pixels.size(), static_cast<size_t>(b.width) * b.height);
            } else {
                EXPECT_FALSE(error.empty());
                EXPECT_TRUE(b.pixels.empty());
            }
        }
    }
    // The damage is mixed: some packages still open, lay out and decode (the checks above ran).
    EXPECT_GT(opened, 0);
    // These guard against damage so heavy that the success branches never ran.
    EXPECT_GT(laidOut, 0);
    EXPECT_GT(decoded, 0);
}

TEST_F(Robustness, DamagedImagesFailCleanly) {
    // One generator serves all six inputs in turn, so each input's damage depends on the inputs
    // damaged before it.
    std::mt19937 random(1213);
    for (const std::string& good :
         {Fixture("quad.png"), Fixture("quad.jpg"), Fixture("quad.gif"), Fixture("quad.webp"),
          Fixture("quad-lossy.webp"), std::string(kSvg)}) {
        ASSERT_FALSE(good.empty());
        for (int round = 0; round < 150; ++round) {
            std::string bytes = good;
            Damage(bytes, random);
            Bitmap b;
            std::wstring error;
            if (DecodeImage(bytes, 200, b, error)) {
                EXPECT_EQ(b.pixels.size(), static_cast<size_t>(b.width) * b.height);
                // A decode that succeeds on damaged bytes must still give dimensions that
                // ImageSizeAllowed accepts.
                EXPECT_TRUE(ImageSizeAllowed(b.width, b.height));
            } else {
                EXPECT_FALSE(error.empty());
                EXPECT_TRUE(b.pixels.empty() && b.Empty());
            }
        }
    }
}

TEST(RobustnessMarkup, EveryTruncationOfTheLayoutIsAnErrorWithAPosition) {
    const std::string layout = kLayout;
    // Cuts run in steps of three from the empty document; every cut drops at least the last twelve
    // bytes, so the closing tags never survive whole.
    for (size_t cut = 0; cut < layout.size() - 12; cut += 3) {  // the last "</Window>\n" kept whole
        // Only L.xml and font.xml exist; any other path fails with the text missing.
        std::map<std::wstring, std::string> files{{L"L.xml", layout.substr(0, cut)}, {L"font.xml", kFonts}};
        FileSource source = [&](std::wstring_view path, std::string& out, std::wstring& why) {
            auto it = files.find(std::wstring(path));
            if (it == files.end()) {
                why = L"missing";
                return false;
            }
            out = it->second;
            return true;
        };
        Layout result;
        MarkupError error;
        EXPECT_FALSE(ReadLayout(source, L"L.xml", result, error)) << cut;
        // The error must name the truncated file rather than the included font.xml, with a line of
        // at least 1.
        EXPECT_EQ(error.file, L"L.xml") << cut;
        EXPECT_GE(error.line, 1) << cut;
        EXPECT_FALSE(error.message.empty()) << cut;
    }
}

}  // namespace
}  // namespace ravlo::ui
