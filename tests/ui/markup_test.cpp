// The layout markup: window attributes, the included font table, the control tree, and errors
// reported with the file and the position they are at.
#include "ui/markup.h"

#include <gtest/gtest.h>

#include <map>

namespace ravlo::ui {
namespace {

using Files = std::map<std::wstring, std::string>;

// Makes a FileSource over an in-memory map keyed by the exact path. A miss sets error to no entry
// "path" and returns false, and ReadLayout prefixes that with the file name, as the error cases
// show. The lambda holds the map by reference, so the map must outlive every ReadLayout call made
// with it; each test keeps it in scope.
FileSource SourceOf(const Files& files) {
    return [&files](std::wstring_view path, std::string& bytes, std::wstring& error) {
        auto it = files.find(std::wstring(path));
        if (it == files.end()) {
            error = L"no entry \"" + std::wstring(path) + L"\"";
            return false;
        }
        bytes = it->second;
        return true;
    };
}

// The included font table. Ids are sparse (0, 2, 4, 17, 1000), exactly one is marked default, and
// bold, underline and shared are read per font.
const char kFonts[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Window>
  <Font id="0" name="微软雅黑" size="12" default="true" />
  <Font id="2" name="微软雅黑" size="16" />
  <Font id="4" name="微软雅黑" size="12" bold="true" />
  <Font id="17" name="微软雅黑" size="12" underline="true" />
  <Font id="1000" name="微软雅黑" size="14" shared="true" />
</Window>
)xml";

const char kLayout[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,460" mininfo="600,460" caption="0,0,0,66" sizebox="0,0,0,0" bktrans="true" showshadow="true"
        gdiplustext="true" outlinetext="true" textrenderinghint="5" autodpi="true"
        tooltipbkcolor="#FFFFFFFF" tooltiptextcolor="#FF8B8989" somethingnewer="ignored">
  <Include source="font.xml" />
  <Container>
    <TabLayout name="TabMain">
      <VerticalLayout name="VertInitView" bkimage="Image/BkViewInit.png">
        <HorizontalLayout height="38" padding="0,125,0,0">
          <Container />
          <Button name="BtnInstall" width="216" text="快速安装" font="2" textcolor="#FFFFFFFF"
                  normalimage="file='Image/BtnInstall.svg' source='0,0,216,38'"
                  disabledimage="file='Image/BtnInstall.svg' source='648,0,864,38'" />
          <Container />
        </HorizontalLayout>
        <HorizontalLayout height="16" padding="0,17,0,0">
          <Option name="CheckLicence" width="100" text="我已阅读并同意" textcolor="#FF333333" textpadding="17,0,0,0"
                  userdata="LicenceChk" selected="true" group="none" tooltip="tip" />
          <Button name="BtnLicenceLink" autocalcwidth="true" text="《安装许可协议》" hotfont="17" />
        </HorizontalLayout>
        <HorizontalLayout width="500" height="34" padding="50,30,0,0">
          <RichEdit name="EditInstallPath" text="$global_install_path$" userdata="InstallPath" textpadding="15,8,0,8"
                    multiline="false" autohscroll="true" />
          <Button name="BtnSelectPath" float="true" pos="462,0,500,34" userdata="SelectDirBtn" />
        </HorizontalLayout>
      </VerticalLayout>
      <VerticalLayout name="VertInstallView" bkimage="Image/InstallBk0.png" tag="2000">
        <Progress name="ProgressInstall" width="490" height="16" value="0" />
        <Label name="LabelInstallValue" pos="0,0,110,19" text="安装中...  (75%)" align="left" valign="vcenter" />
      </VerticalLayout>
      <VerticalLayout name="VertCompleteView" visible="true" enabled="false">
        <Button name="BtnStart" />
      </VerticalLayout>
    </TabLayout>
    <HorizontalLayout name="HorizCaptionBtn" float="true" pos="0,10,600,34">
      <Button name="minbtn" width="24" height="24" tooltip="最小化" />
      <Button name="BtnClose" width="24" height="24" padding="2,0,10,0" tooltip="关闭" />
    </HorizontalLayout>
  </Container>
</Window>
)xml";

TEST(ReadLayout, TheInstallerLayoutWithItsIncludedFonts) {
    Files files{{L"Layout/Layout.xml", kLayout}, {L"font.xml", kFonts}};
    Layout layout;
    MarkupError error;
    // Text() joins the file, the line and column, and the message. The text is narrowed character
    // by character only for the failure output.
    ASSERT_TRUE(ReadLayout(SourceOf(files), L"Layout/Layout.xml", layout, error)) << std::string(error.Text().begin(), error.Text().end());

    const WindowAttributes& w = layout.window;
    EXPECT_EQ(w.size, (Size{600, 460}));
    EXPECT_EQ(w.minSize, (Size{600, 460}));
    EXPECT_EQ(w.caption, (Rect{0, 0, 0, 66}));
    EXPECT_EQ(w.sizeBox, (Rect{0, 0, 0, 0}));
    EXPECT_TRUE(w.bkTrans && w.showShadow && w.gdiplusText && w.outlineText && w.autoDpi);
    EXPECT_EQ(w.textRenderingHint, 5);
    // Colours written as #AARRGGBB become 0xAARRGGBB, with the alpha in the top byte.
    EXPECT_EQ(w.tooltipBkColor, 0xFFFFFFFFu);
    EXPECT_EQ(w.tooltipTextColor, 0xFF8B8989u);

    // fonts is keyed by id, so fonts[17] is the font with id 17, not the eighteenth one. The five
    // fonts come from the included file, not from the layout itself.
    ASSERT_EQ(layout.fonts.size(), 5u);
    EXPECT_EQ(layout.defaultFont, 0);
    // The face holds the name from the XML decoded from UTF-8 into wide characters.
    EXPECT_EQ(layout.fonts[0].face, L"\x5FAE\x8F6F\x96C5\x9ED1");
    EXPECT_EQ(layout.fonts[2].size, 16);
    EXPECT_TRUE(layout.fonts[4].bold);
    EXPECT_FALSE(layout.fonts[4].underline);
    EXPECT_TRUE(layout.fonts[17].underline);
    EXPECT_TRUE(layout.fonts[1000].shared);

    Control& root = *layout.root;
    // Each element maps to a class named after it with UI appended: Container to ContainerUI,
    // TabLayout to TabLayoutUI, and likewise for Button, Option, RichEdit and Progress below.
    EXPECT_TRUE(root.IsClass(L"ContainerUI"));
    Control* tab = root.Find(L"TabMain");
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->IsClass(L"TabLayoutUI"));
    EXPECT_EQ(tab->Children().size(), 3u);
    EXPECT_TRUE(tab->Children()[0]->visible);   // the first page shown, the others hidden
    EXPECT_FALSE(tab->Children()[1]->visible);
    EXPECT_FALSE(tab->Children()[2]->visible);

    Control* init = root.Find(L"VertInitView");
    ASSERT_TRUE(init);
    EXPECT_EQ(init->bkImage, L"Image/BkViewInit.png");
    // Find looks below the control it is called on and matches by name.
    Control* install = init->Find(L"BtnInstall");
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->IsClass(L"ButtonUI"));
    EXPECT_EQ(install->text, L"\x5FEB\x901F\x5B89\x88C5");
    EXPECT_EQ(install->font, 2);
    EXPECT_EQ(install->width, 216);
    EXPECT_EQ(install->images.normal, L"file='Image/BtnInstall.svg' source='0,0,216,38'");
    EXPECT_EQ(install->images.disabled, L"file='Image/BtnInstall.svg' source='648,0,864,38'");
    // Positions are 1-based. The tag is indented by 10 spaces, so its '<' is column 11 and the B
    // of Button is column 12.
    EXPECT_EQ(install->line, 11);
    EXPECT_EQ(install->column, 12);  // the element's name

    Control* licence = init->Find(L"CheckLicence");
    ASSERT_TRUE(licence);
    EXPECT_TRUE(licence->IsClass(L"OptionUI"));
    EXPECT_TRUE(licence->selected);
    EXPECT_EQ(licence->userdata, L"LicenceChk");
    EXPECT_EQ(licence->textColor, 0xFF333333u);
    EXPECT_EQ(licence->textPadding, (Rect{17, 0, 0, 0}));
    EXPECT_EQ(licence->tooltip, L"tip");
    EXPECT_TRUE(init->Find(L"BtnLicenceLink")->autoCalcWidth);
    // hotFont holds the id 17 from the font table, not an index into it.
    EXPECT_EQ(init->Find(L"BtnLicenceLink")->hotFont, 17);

    Control* edit = init->Find(L"EditInstallPath");
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->IsClass(L"RichEditUI"));
    // Text in dollar signs is stored as written; ReadLayout substitutes nothing.
    EXPECT_EQ(edit->text, L"$global_install_path$");
    EXPECT_EQ(edit->userdata, L"InstallPath");
    EXPECT_EQ(edit->textPadding, (Rect{15, 8, 0, 8}));
    Control* select = init->Find(L"BtnSelectPath");
    // float="true" sets floating, and pos keeps the rectangle as written.
    EXPECT_TRUE(select->floating);
    EXPECT_EQ(select->pos, (Rect{462, 0, 500, 34}));

    Control* installView = root.Find(L"VertInstallView");
    EXPECT_EQ(installView->tag, 2000);
    Control* label = installView->Find(L"LabelInstallValue");
    EXPECT_EQ(label->width, 110);  // a fixed pos outside float gives the size
    EXPECT_EQ(label->height, 19);
    EXPECT_EQ(label->valign, VAlign::Center);
    EXPECT_TRUE(installView->Find(L"ProgressInstall")->IsClass(L"ProgressUI"));
    // enabled="false" is read independently of visibility.
    EXPECT_FALSE(root.Find(L"VertCompleteView")->enabled);
    EXPECT_EQ(root.Find(L"VertInitView")->Find(L"BtnStart"), nullptr);  // not below the first page

    auto options = init->FindAllOfClass(L"OptionUI");
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0], licence);
    // The six are BtnInstall, BtnLicenceLink, BtnSelectPath, BtnStart, minbtn and BtnClose. The
    // count includes the hidden tab pages, and the Option is not counted, so the class match is
    // exact.
    EXPECT_EQ(root.FindAllOfClass(L"ButtonUI").size(), 6u);
}

// The error text is file(line,column): message. The position is that of the offending element's
// name, one past its '<'. For example, "<Window><Container><Font" gives column 21: 8 characters,
// then 11, then the '<' at 20. An error inside an included file carries that file's name and
// position. A missing include points at the Include element in the including file. A file that
// cannot be read gets no position. For parser errors the message is the XML parser's own.
TEST(ReadLayout, ErrorsNameTheFileAndThePosition) {
    struct Case {
        const char* name;
        Files files;
        const wchar_t* text;  // the error as shown
    } cases[] = {
        {"no layout file", {}, L"L.xml: no entry \"L.xml\""},
        {"broken xml",
         {{L"L.xml", "<Window>\n  <Container>\n    <Button name=\"a\">\n  </Container>\n</Window>"}},
         L"L.xml(4,5): Start-end tags mismatch"},
        {"unknown element",
         {{L"L.xml", "<Window>\n  <Container>\n      <Slider/>\n  </Container>\n</Window>"}},
         L"L.xml(3,8): unknown element <Slider>"},
        {"unreadable value",
         {{L"L.xml", "<Window>\n<Container padding=\"1,2,3\"/></Window>"}},
         L"L.xml(2,2): Container attribute padding has an unreadable value \"1,2,3\""},
        {"window value",
         {{L"L.xml", "<Window size=\"600x460\"><Container/></Window>"}},
         L"L.xml(1,2): Window attribute size has an unreadable value \"600x460\""},
        {"missing include",
         {{L"L.xml", "<Window>\n <Include source=\"font.xml\"/>\n <Container/>\n</Window>"}},
         L"L.xml(2,3): Include of \"font.xml\": no entry \"font.xml\""},
        {"error inside the included file",
         {{L"L.xml", "<Window>\n <Include source=\"font.xml\"/>\n <Container/>\n</Window>"},
          {L"font.xml", "<Window>\n\n  <Font id=\"x\" name=\"a\"/>\n</Window>"}},
         L"font.xml(3,4): Font attribute id has an unreadable value \"x\""},
        {"broken included file",
         {{L"L.xml", "<Window><Include source=\"font.xml\"/><Container/></Window>"}, {L"font.xml", "<Window"}},
         L"font.xml(1,7): Error parsing start element tag"},
        {"root not Window", {{L"L.xml", "<Container/>"}}, L"L.xml(1,2): the root element is <Container>, not <Window>"},
        {"no control", {{L"L.xml", "<Window>\n</Window>"}}, L"L.xml(1,2): the window holds no control"},
        {"two roots",
         {{L"L.xml", "<Window><Container/>\n<Container/></Window>"}},
         L"L.xml(2,2): the window holds more than one root control"},
        {"font in a control",
         {{L"L.xml", "<Window><Container><Font id=\"1\" name=\"a\"/></Container></Window>"}},
         L"L.xml(1,21): Font inside a control; fonts belong to the window"},
        {"font twice",
         {{L"L.xml", "<Window><Font id=\"1\" name=\"a\"/><Font id=\"1\" name=\"b\"/><Container/></Window>"}},
         L"L.xml(1,33): Font 1 is defined twice"},
        {"control in a button",
         {{L"L.xml", "<Window><Button><Label/></Button></Window>"}},
         L"L.xml(1,18): Button cannot hold controls"},
        {"include cycle",
         {{L"L.xml", "<Window><Include source=\"a.xml\"/><Container/></Window>"},
          {L"a.xml", "<Window>\n<Include source=\"a.xml\"/></Window>"}},
         L"a.xml(2,2): Include of \"a.xml\" nested more than 8 deep (a cycle?)"},
        {"column counts characters",
         {{L"L.xml", "<Window><Container text=\"\xE5\xAE\x89\xE8\xA3\x85\"><Bad/></Container></Window>"}},
         L"L.xml(1,31): unknown element <Bad>"},
        {"progress range",
         {{L"L.xml", "<Window><Progress min=\"10\" max=\"5\"/></Window>"}},
         L"L.xml(1,10): Progress with max below min"},
    };
    // Each case gets a fresh Layout and MarkupError, so no state carries from one case to the
    // next.
    for (const Case& c : cases) {
        Layout layout;
        MarkupError error;
        EXPECT_FALSE(ReadLayout(SourceOf(c.files), L"L.xml", layout, error)) << c.name;
        EXPECT_EQ(error.Text(), c.text) << c.name;
    }
}

// 10000 nested Containers would recurse that deep. Reading stops at a nesting of 64 and reports an
// error instead.
TEST(ReadLayout, TooDeepATreeIsAnErrorNotAStackOverflow) {
    std::string xml = "<Window>";
    for (int i = 0; i < 10000; ++i) xml += "<Container>";
    for (int i = 0; i < 10000; ++i) xml += "</Container>";
    xml += "</Window>";
    Files files{{L"L.xml", xml}};
    Layout layout;
    MarkupError error;
    EXPECT_FALSE(ReadLayout(SourceOf(files), L"L.xml", layout, error));
    // message holds the bare text, while the line and column live in their own fields that Text()
    // combines.
    EXPECT_NE(error.message.find(L"nested more than 64 deep"), std::wstring::npos);
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(error.column, 8 + 64 * 11 + 2);  // the 65th Container's name, after "<Window>" and 64 "<Container>"
}

// An Include source resolves against the including file's directory, so "fonts2.xml" inside
// Layout/Layout.xml is read as Layout/fonts2.xml. The leading UTF-8 byte order mark is skipped
// before parsing. The included file's root element may be Fonts rather than Window, and a lone
// Label may be the root control.
TEST(ReadLayout, IncludedFileBesideTheLayoutAndAByteOrderMark) {
    Files files{{L"Layout/Layout.xml", "\xEF\xBB\xBF<Window><Include source=\"fonts2.xml\"/><Label name=\"x\"/></Window>"},
                {L"Layout/fonts2.xml", "<Fonts><Font id=\"3\" name=\"A\" size=\"22\"/></Fonts>"}};
    Layout layout;
    MarkupError error;
    ASSERT_TRUE(ReadLayout(SourceOf(files), L"Layout/Layout.xml", layout, error)) << std::string(error.Text().begin(), error.Text().end());
    EXPECT_EQ(layout.fonts.at(3).size, 22);
    EXPECT_EQ(layout.defaultFont, 3);  // none marked default: the lowest id
    EXPECT_EQ(layout.root->name, L"x");
}

TEST(LineColumn, Table) {
    struct Case {
        const char* text;
        size_t offset;
        int line, column;
    } cases[] = {
        {"abc", 0, 1, 1},      {"abc", 2, 1, 3},        {"a\nbc", 2, 2, 1},
        {"a\nbc", 3, 2, 2},    {"\xE5\xAE\x89x", 3, 1, 2}, {"\xE5\xAE\x89x", 4, 1, 3},
        {"a\r\nb", 3, 2, 1},   {"ab", 99, 1, 3},
    };
    for (const Case& c : cases) {
        // Both outputs start at 0, so a call that leaves them unset fails every comparison.
        int line = 0, column = 0;
        LineColumn(c.text, c.offset, line, column);
        EXPECT_EQ(line, c.line) << c.text << " @" << c.offset;
        EXPECT_EQ(column, c.column) << c.text << " @" << c.offset;
    }
}

}  // namespace
}  // namespace ravlo::ui
