// Image attribute strings, the variant file per scale and the sprite rectangles per scale.
#include "ui/image_attribute.h"

#include <gtest/gtest.h>

#include <set>

namespace ravlo::ui {
namespace {

// A bare value is trimmed of its surrounding spaces and taken as the file alone, with no source or
// dest. The keyed form reads name=value pairs quoted with either quote sign. The plain source and
// dest fill the base fields, and a numeric suffix such as source125 goes into a per-scale map
// under that number. A key the test checks no field for, here corner, does not stop the parse.
TEST(ParseImageAttribute, BarePathAndPairs) {
    auto bare = ParseImageAttribute(L" Image/BkViewInit.png ");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->file, L"Image/BkViewInit.png");
    EXPECT_FALSE(bare->source);
    EXPECT_FALSE(bare->dest);

    auto sprite = ParseImageAttribute(
        L"file='Image/CheckLicence.svg' source='0,0,14,14' source125='0,0,18,18' source175=\"0,0,25,25\" "
        L"dest='0,1,14,15' dest150='0,2,21,23' corner='1,1,1,1'");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->file, L"Image/CheckLicence.svg");
    EXPECT_EQ(sprite->source, (Rect{0, 0, 14, 14}));
    EXPECT_EQ(sprite->dest, (Rect{0, 1, 14, 15}));
    // Only suffixed keys enter the maps, so the unsuffixed source is not stored under 100;
    // sourceAt holds exactly 125 and 175.
    EXPECT_EQ(sprite->sourceAt, (std::map<int, Rect>{{125, {0, 0, 18, 18}}, {175, {0, 0, 25, 25}}}));
    EXPECT_EQ(sprite->destAt, (std::map<int, Rect>{{150, {0, 2, 21, 23}}}));
}

// Each input must make the whole parse fail rather than give a partial result. A suffix is
// accepted only when it is a known scale step, which 130 is not. A value must be exactly four
// integers. A pair with an empty name is refused, and so is a keyed form whose file is missing or
// empty. A failing case is identified by the length of its text.
TEST(ParseImageAttribute, RefusesWhatCannotBeReadWhole) {
    const wchar_t* bad[] = {
        L"",
        L"file='Image/a.png",                      // unclosed quote
        L"file='Image/a.png' source='0,0,14'",     // three numbers
        L"source='0,0,14,14'",                     // no file
        L"file='' source='0,0,1,1'",               // empty file
        L"file='a.png' source130='0,0,1,1'",       // no such scale step
        L"file='a.png' dest='x,0,1,1'",
        L"file='a.png' =''",
    };
    for (const wchar_t* text : bad) EXPECT_FALSE(ParseImageAttribute(text)) << std::wstring(text).size();
}

TEST(VariantPath, Table) {
    struct Case {
        const wchar_t* file;
        int scale;
        const wchar_t* out;
    } cases[] = {
        {L"Image/BkViewInit.png", 150, L"Image/BkViewInit@150.png"},
        {L"Image/BkViewInit.png", 100, L"Image/BkViewInit.png"},
        {L"Image/QuickMark.jpg", 200, L"Image/QuickMark@200.jpg"},
        {L"Image/Icon.svg", 175, L"Image/Icon.svg"},
        {L"Image/Icon.SVG", 125, L"Image/Icon.SVG"},
        {L"Image.d/noext", 125, L"Image.d/noext@125"},
        {L"a.b/c.webp", 175, L"a.b/c@175.webp"},
    };
    for (const Case& c : cases) EXPECT_EQ(VariantPath(c.file, c.scale), c.out);
}

// ChooseImageFile sees the package only through the exists callback, which answers from the set
// above. It returns the @scale variant when exists reports it, and the base file otherwise.
// drawnAtScale tells whether the returned file suits the requested scale. It is true at 100, for
// an SVG that is rasterised at any scale, and when the variant is found. It is false at 125 and
// 175, where no variant exists and the base raster stands in.
TEST(ChooseImageFile, VariantWhenPresentElseTheBase) {
    std::set<std::wstring> package = {L"Image/Bk.png", L"Image/Bk@150.png", L"Image/Bk@200.png", L"Image/Icon.svg"};
    auto exists = [&](std::wstring_view p) { return package.count(std::wstring(p)) != 0; };
    struct Case {
        const wchar_t* file;
        int scale;
        const wchar_t* path;
        bool atScale;
    } cases[] = {
        {L"Image/Bk.png", 100, L"Image/Bk.png", true},
        {L"Image/Bk.png", 125, L"Image/Bk.png", false},  // no @125: the base file, not at the scale
        {L"Image/Bk.png", 150, L"Image/Bk@150.png", true},
        {L"Image/Bk.png", 175, L"Image/Bk.png", false},
        {L"Image/Bk.png", 200, L"Image/Bk@200.png", true},
        {L"Image/Icon.svg", 175, L"Image/Icon.svg", true},
    };
    for (const Case& c : cases) {
        ImageChoice choice = ChooseImageFile(c.file, c.scale, exists);
        EXPECT_EQ(choice.path, c.path) << c.scale;
        EXPECT_EQ(choice.drawnAtScale, c.atScale) << c.scale;
    }
}

// SourceAt takes the suffixed rectangle when one is written. Otherwise, if the picture is drawn at
// the scale, it multiplies the base source by scale/100, so 14,0,28,14 at 200 gives 28,0,56,28. If
// the base raster stands in, it returns the base source unchanged, because that file's pixels are
// unscaled. DestAt has no such flag and scales the base dest unless a suffixed one is written. The
// expected values round halves up: 0,1,14,15 at 125 gives 0,1.25,17.5,18.75 and becomes 0,1,18,19.
TEST(SourceAndDest, PerScaleRectanglesWithFallback) {
    auto attr = ParseImageAttribute(
        L"file='Image/CheckLicence.svg' source='14,0,28,14' source125='18,0,36,18' source175='25,0,50,25' "
        L"dest='0,1,14,15' dest200='0,0,30,30'");
    ASSERT_TRUE(attr);
    struct Case {
        int scale;
        bool atScale;
        Rect source;
        Rect dest;
    } cases[] = {
        {100, true, {14, 0, 28, 14}, {0, 1, 14, 15}},
        {125, true, {18, 0, 36, 18}, {0, 1, 18, 19}},   // source125 as written; dest scaled
        {150, true, {21, 0, 42, 21}, {0, 2, 21, 23}},   // no source150: source scaled
        {150, false, {14, 0, 28, 14}, {0, 2, 21, 23}},  // the base raster stands in: source as written
        {175, true, {25, 0, 50, 25}, {0, 2, 25, 26}},
        {200, true, {28, 0, 56, 28}, {0, 0, 30, 30}},   // dest200 as written
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceAt(*attr, c.scale, c.atScale), c.source) << c.scale << " " << c.atScale;
        EXPECT_EQ(DestAt(*attr, c.scale), c.dest) << c.scale;
    }
    // A bare path carries no rectangles, so both lookups give an empty result at any scale instead
    // of scaling something absent.
    auto whole = ParseImageAttribute(L"Image/Bk.png");
    EXPECT_FALSE(SourceAt(*whole, 150, true));
    EXPECT_FALSE(DestAt(*whole, 150));
}

}  // namespace
}  // namespace ravlo::ui
