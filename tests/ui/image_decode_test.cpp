// Image decoding: every format the skin may use gives the known pixels; damaged, unknown and
// oversized images are errors with an empty bitmap.
#include "ui/image_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/text.h"
#include "ui/gdiplus_session.h"

namespace ravlo::ui {
namespace {

// Reads a fixture whole, as raw bytes, from the directory the build defines as RAVLO_UI_FIXTURES,
// widening the path from UTF-8 first. A file that does not open records a failure and still
// returns an empty string, so the later decode fails too and names the same fixture.
std::string Fixture(const char* name) {
    std::wstring path = L"Z:" + Utf8ToWide(RAVLO_UI_FIXTURES) + L"/" + Utf8ToWide(name);
    std::ifstream in(path.c_str(), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One GdiplusSession serves every TEST_F in the suite. It is created before the first test and
// deleted after the last, with the pointer reset to null. The quadrant test asserts that the
// session started before decoding anything.
class ImageDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new GdiplusSession(); }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    static GdiplusSession* session_;
};
GdiplusSession* ImageDecode::session_ = nullptr;

// Channels within `tolerance` (lossy formats).
void ExpectPixel(const Bitmap& b, int x, int y, uint32_t expected, int tolerance, const char* what) {
    uint32_t got = b.At(x, y);
    // Each of the four bytes of the packed pixel is compared on its own. With tolerance 16, every
    // channel may stray by up to 16 independently, and a failing channel prints both whole pixels
    // in hex.
    for (int shift = 0; shift < 32; shift += 8) {
        int g = static_cast<int>((got >> shift) & 0xFF);
        int e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(g - e), tolerance) << what << " at " << x << "," << y << std::hex << " got 0x" << got
                                              << " expected 0x" << expected;
    }
}

// Every raster fixture is 16 by 16: red at the top left, green at the top right, blue at the
// bottom left, and a fourth quadrant that depends on the file. Pixels are sampled at 3 and 12,
// inside each quadrant and clear of its borders. SniffFormat must name the format from the bytes
// alone before DecodeImage runs. Exact formats use tolerance 0; JPEG and lossy WebP use 16 and 24.
TEST_F(ImageDecode, EveryFormatGivesTheKnownQuadrants) {
    ASSERT_TRUE(session_->Started());
    struct Case {
        const char* file;
        ImageFormat format;
        uint32_t fourth;  // premultiplied: half-transparent red is 0x80800000
        int tolerance;
    } cases[] = {
        {"quad.png", ImageFormat::Png, 0x80800000u, 0},
        {"quad.webp", ImageFormat::Webp, 0x80800000u, 0},
        {"quad.gif", ImageFormat::Gif, 0xFFFFFFFFu, 0},
        {"quad.bmp", ImageFormat::Bmp, 0xFFFFFFFFu, 0},
        {"quad.jpg", ImageFormat::Jpeg, 0xFFFFFFFFu, 16},
        {"quad-lossy.webp", ImageFormat::Webp, 0xFFFFFFFFu, 24},
    };
    for (const Case& c : cases) {
        std::string bytes = Fixture(c.file);
        EXPECT_EQ(SniffFormat(bytes), c.format) << c.file;
        Bitmap b;
        std::wstring error;
        // DecodeImage reports failure through its return value and puts a wide message in error,
        // which is converted to UTF-8 only for the failure output.
        ASSERT_TRUE(DecodeImage(bytes, 150, b, error)) << c.file << " " << WideToUtf8(error);
        ASSERT_EQ(b.width, 16) << c.file;  // rasters keep their size whatever the scale
        ASSERT_EQ(b.height, 16) << c.file;
        ExpectPixel(b, 3, 3, 0xFFFF0000u, c.tolerance, c.file);
        ExpectPixel(b, 12, 3, 0xFF00FF00u, c.tolerance, c.file);
        ExpectPixel(b, 3, 12, 0xFF0000FFu, c.tolerance, c.file);
        ExpectPixel(b, 12, 12, c.fourth, c.tolerance, c.file);
    }
}

// The vector counterpart of the raster fixtures: four 8-unit squares on a 16-unit canvas in the
// same colours, the last red at half opacity through fill-opacity.
const char kSvg[] =
    "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
    "<rect x=\"0\" y=\"0\" width=\"8\" height=\"8\" fill=\"#FF0000\"/>"
    "<rect x=\"8\" y=\"0\" width=\"8\" height=\"8\" fill=\"#00FF00\"/>"
    "<rect x=\"0\" y=\"8\" width=\"8\" height=\"8\" fill=\"#0000FF\"/>"
    "<rect x=\"8\" y=\"8\" width=\"8\" height=\"8\" fill=\"#FF0000\" fill-opacity=\"0.5\"/></svg>";

// An SVG is rasterised at 16 times scale/100 on each side, so 125 gives 20 and 175 gives 28. The
// probes sit at a quarter and at three quarters of the side; at 175 that is 28/4 = 7 and 28*3/4 =
// 21, the centres of the quadrants. The half-opacity quadrant is expected premultiplied, as
// 0x80800000 within 2 per channel.
TEST_F(ImageDecode, SvgIsRasterisedAtTheScale) {
    EXPECT_EQ(SniffFormat(kSvg), ImageFormat::Svg);
    struct Case {
        int scale, side;
    } cases[] = {{100, 16}, {125, 20}, {150, 24}, {175, 28}, {200, 32}};
    for (const Case& c : cases) {
        Bitmap b;
        std::wstring error;
        ASSERT_TRUE(DecodeImage(kSvg, c.scale, b, error)) << WideToUtf8(error);
        EXPECT_EQ(b.width, c.side);
        EXPECT_EQ(b.height, c.side);
        int q = c.side / 4, r = c.side * 3 / 4;  // the quadrants' centres
        ExpectPixel(b, q, q, 0xFFFF0000u, 1, "svg");
        ExpectPixel(b, r, q, 0xFF00FF00u, 1, "svg");
        ExpectPixel(b, q, r, 0xFF0000FFu, 1, "svg");
        ExpectPixel(b, r, r, 0x80800000u, 2, "svg");
    }
}

TEST_F(ImageDecode, DamagedUnknownAndOversizedImagesAreErrors) {
    std::string webpHuge = Fixture("quad.webp");
    // VP8L header after "RIFF....WEBPVP8L" and the chunk size: 0x2F, then 14 bits width-1, 14 bits height-1.
    uint32_t bits = 16383u | (16383u << 14) | (1u << 28);
    // Writes the 32 bits least significant byte first into bytes 21 to 24 of the copy, leaving the
    // rest of the fixture as it was.
    for (int i = 0; i < 4; ++i) webpHuge[21 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    // Every case must fail, leave the Bitmap with no size and no pixels, and put the given phrase
    // into the error. The phrase shows which check refused the bytes. Cut data reads as damaged.
    // An image whose claimed size is too big is refused as too large. An SVG without width and
    // height counts as damaged. Bytes that SniffFormat cannot place, including the empty string,
    // are not an image.
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* error;  // a part of the error text
    } cases[] = {
        {"png cut in half", Fixture("quad.png").substr(0, 140), L"damaged"},
        {"png header only", Fixture("quad.png").substr(0, 8), L"damaged"},
        {"jpeg cut", Fixture("quad.jpg").substr(0, 20), L"damaged"},
        {"gif cut", Fixture("quad.gif").substr(0, 13), L"damaged"},
        {"webp cut", Fixture("quad.webp").substr(0, 30), L"damaged"},
        {"webp header only", Fixture("quad.webp").substr(0, 12), L"damaged"},
        {"webp claiming 16384x16384", webpHuge, L"larger than the library draws"},
        {"svg without size", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", L"SVG image is damaged"},
        {"svg cut", std::string(kSvg).substr(0, 30), L"SVG image is damaged"},
        {"svg of 100000 pixels a side",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\"></svg>",
         L"larger than the library draws"},
        {"text", "just some words", L"not an image"},
        {"empty", "", L"not an image"},
    };
    for (const Case& c : cases) {
        Bitmap b;
        std::wstring error;
        EXPECT_FALSE(DecodeImage(c.bytes, 100, b, error)) << c.name;
        EXPECT_TRUE(b.Empty() && b.pixels.empty()) << c.name;
        EXPECT_NE(error.find(c.error), std::wstring::npos) << c.name << ": " << WideToUtf8(error);
    }
}

// SniffFormat decides from the leading bytes: PNG's 8-byte signature, FF D8 FF for JPEG, GIF87a or
// GIF89a, and RIFF with WEBP at offset 8, so a RIFF WAVE stays Unknown. An SVG is recognised past
// a UTF-8 byte order mark, spaces, an XML declaration and a comment. HTML without an svg tag, and
// the bare word "svg", are Unknown. The two-argument std::string forms keep the embedded zero
// bytes that would end a C string literal.
TEST(SniffFormat, Table) {
    struct Case {
        std::string bytes;
        ImageFormat format;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), ImageFormat::Png},
        {"\xFF\xD8\xFF\xE0", ImageFormat::Jpeg},
        {"GIF89a..", ImageFormat::Gif},
        {"GIF87a..", ImageFormat::Gif},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageFormat::Webp},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ImageFormat::Unknown},
        {"\xEF\xBB\xBF  <?xml version=\"1.0\"?><!-- x --><svg>", ImageFormat::Svg},
        {"<html><body>no svg here</body></html>", ImageFormat::Unknown},
        {"svg", ImageFormat::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(SniffFormat(c.bytes), c.format) << c.bytes;
}

}  // namespace
}  // namespace ravlo::ui
