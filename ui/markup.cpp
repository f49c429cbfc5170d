/*
 * Reads a layout XML file with pugixml into a Layout: window attributes, a font table and one
 * control tree. ReadLayout loads the top file and hands its <Window> element to a Reader, which
 * holds references to the file source, the layout being filled and the error. ReadChildren walks
 * elements recursively. Fonts go to ReadFont, includes to ReadInclude (which loads another file
 * and continues into the same parent), and controls to ReadControl, which sets each attribute
 * through ApplyAttribute. The first failure fills the error with a file, line and column, and
 * every caller returns false at once.
 */
#include "ui/markup.h"

#include <pugixml.hpp>

#include "common/text.h"
#include "ui/arrange.h"

#include <optional>

namespace ravlo::ui {
namespace {

std::wstring Wide(const char* utf8) { return Utf8ToWide(utf8); }

// State shared by one read. The error is written in place by Fail and Load, and haveDefaultFont
// lets the first Font marked default win over later ones.
struct Reader {
    const FileSource& source;
    Layout& layout;
    MarkupError& error;
    bool haveDefaultFont = false;

    // One parsed file: its name and bytes, for positions.
    struct File {
        std::wstring path;
        std::string bytes;
        pugi::xml_document doc;
    };

    // Records the file and the line and column where the node starts, then returns false so
    // callers can write return Fail(...). A negative offset from pugixml is taken as the start of
    // the file.
    bool Fail(const File& file, const pugi::xml_node& node, std::wstring message) {
        error.file = file.path;
        LineColumn(file.bytes, static_cast<size_t>(node.offset_debug() < 0 ? 0 : node.offset_debug()), error.line,
                   error.column);
        error.message = std::move(message);
        return false;
    }

    // Tries `path` from the package root first, then beside the including file. For "Fonts.xml"
    // included from "Skin/Main.xml" it asks for "Fonts.xml", then "Skin/Fonts.xml". When both
    // fail, the reason kept is the first one.
    bool Load(File& file, std::wstring_view path, std::wstring_view fromFolder) {
        std::wstring why;
        std::wstring tried(path);
        bool found = source(tried, file.bytes, why);
        if (!found && !fromFolder.empty()) {
            std::wstring beside = std::wstring(fromFolder) + std::wstring(path);
            std::wstring why2;
            if (source(beside, file.bytes, why2)) {
                tried = beside;
                found = true;
            }
        }
        file.path = tried;
        if (!found) {
            error = MarkupError{std::wstring(path), 0, 0, why};
            return false;
        }
        pugi::xml_parse_result r =
            file.doc.load_buffer(file.bytes.data(), file.bytes.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!r) {
            error.file = file.path;
            LineColumn(file.bytes, static_cast<size_t>(r.offset), error.line, error.column);
            error.message = Wide(r.description());
            return false;
        }
        // Later steps call document_element() and need a real element.
        if (!file.doc.document_element()) {
            error = MarkupError{file.path, 0, 0, L"the file holds no element"};
            return false;
        }
        return true;
    }

    static std::wstring FolderOf(const std::wstring& path) {
        // Keeps the trailing separator so the folder can be prefixed directly: "Skin/Main.xml"
        // gives "Skin/", and a bare "Main.xml" gives an empty folder.
        size_t cut = path.find_last_of(L"/\\");
        return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    }

    // Sets the window fields one attribute at a time. `ok` stays true for names not handled here,
    // and the first unreadable value stops the read with its position.
    bool ReadWindow(const File& file, const pugi::xml_node& node) {
        WindowAttributes& w = layout.window;
        for (const pugi::xml_attribute& a : node.attributes()) {
            std::wstring name = Wide(a.name());
            std::wstring value = Wide(a.value());
            bool ok = true;
            // Parses a boolean into `out` and records in `ok` whether it was readable; `out` is
            // left unchanged when it was not.
            auto flag = [&](bool& out) {
                auto b = ParseBool(value);
                ok = b.has_value();
                if (ok) out = *b;
            };
            if (NameEquals(name, L"size")) {
                auto s = ParseSize(value);
                ok = s && s->cx >= 0 && s->cy >= 0;
                if (ok) w.size = *s;
            } else if (NameEquals(name, L"mininfo")) {
                auto s = ParseSize(value);
                ok = s && s->cx >= 0 && s->cy >= 0;
                if (ok) w.minSize = *s;
            } else if (NameEquals(name, L"caption")) {
                auto r = ParseRect(value);
                ok = r.has_value();
                if (ok) w.caption = *r;
            } else if (NameEquals(name, L"sizebox")) {
                auto r = ParseRect(value);
                ok = r.has_value();
                if (ok) w.sizeBox = *r;
            } else if (NameEquals(name, L"bktrans")) {
                flag(w.bkTrans);
            } else if (NameEquals(name, L"showshadow")) {
                flag(w.showShadow);
            } else if (NameEquals(name, L"autodpi")) {
                flag(w.autoDpi);
            } else if (NameEquals(name, L"gdiplustext")) {
                flag(w.gdiplusText);
            } else if (NameEquals(name, L"outlinetext")) {
                flag(w.outlineText);
            } else if (NameEquals(name, L"textrenderinghint")) {
                auto n = ParseInt(value);
                ok = n && *n >= 0 && *n <= 5;
                if (ok) w.textRenderingHint = *n;
            } else if (NameEquals(name, L"tooltipbkcolor")) {
                auto c = ParseColor(value);
                ok = c.has_value();
                if (ok) w.tooltipBkColor = *c;
            } else if (NameEquals(name, L"tooltiptextcolor")) {
                auto c = ParseColor(value);
                ok = c.has_value();
                if (ok) w.tooltipTextColor = *c;
            }
            // Other attributes are left to newer versions of the library: ignored.
            if (!ok) return Fail(file, node, L"Window attribute " + name + L" has an unreadable value \"" + value + L"\"");
        }
        return true;
    }

    // Builds one FontEntry from its attributes, then requires an id and a face. It rejects an id
    // already in the table, which is shared with every included file.
    bool ReadFont(const File& file, const pugi::xml_node& node) {
        FontEntry font;
        std::optional<int> id;
        bool isDefault = false;
        for (const pugi::xml_attribute& a : node.attributes()) {
            std::wstring name = Wide(a.name());
            std::wstring value = Wide(a.value());
            bool ok = true;
            auto flag = [&](bool& out) {
                auto b = ParseBool(value);
                ok = b.has_value();
                if (ok) out = *b;
            };
            if (NameEquals(name, L"id")) {
                id = ParseInt(value);
                // The id must be a non-negative integer; a missing id leaves `id` empty, and the
                // check after the loop catches it.
                ok = id && *id >= 0;
            } else if (NameEquals(name, L"name")) {
                font.face = value;
            } else if (NameEquals(name, L"size")) {
                auto n = ParseInt(value);
                // Pixel sizes from 1 to 500 are accepted; without a size attribute the entry keeps
                // its default of 12.
                ok = n && *n > 0 && *n <= 500;
                if (ok) font.size = *n;
            } else if (NameEquals(name, L"bold")) {
                flag(font.bold);
            } else if (NameEquals(name, L"italic")) {
                flag(font.italic);
            } else if (NameEquals(name, L"underline")) {
                flag(font.underline);
            } else if (NameEquals(name, L"shared")) {
                flag(font.shared);
            } else if (NameEquals(name, L"default")) {
                flag(isDefault);
            }
            if (!ok) return Fail(file, node, L"Font attribute " + name + L" has an unreadable value \"" + value + L"\"");
        }
        if (!id) return Fail(file, node, L"Font without an id");
        if (font.face.empty()) return Fail(file, node, L"Font " + std::to_wstring(*id) + L" without a face name");
        if (!layout.fonts.emplace(*id, font).second) {
            return Fail(file, node, L"Font " + std::to_wstring(*id) + L" is defined twice");
        }
        // Only the first font marked default sets it; a later default="true" is accepted but
        // changes nothing.
        if (isDefault && !haveDefaultFont) {
            layout.defaultFont = *id;
            haveDefaultFont = true;
        }
        return true;
    }

    bool ReadControl(const File& file, const pugi::xml_node& node, ControlKind kind, Control* parent, int depth,
                     int includeDepth);

    // The children of `node`: fonts and includes at window level, controls anywhere.
    bool ReadChildren(const File& file, const pugi::xml_node& node, Control* parent, int depth, int includeDepth) {
        // Elements are handled in document order, so fonts defined after a control still enter the
        // table. Text and comment nodes are skipped.
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            std::wstring element = Wide(child.name());
            if (NameEquals(element, L"Font")) {
                // A null parent means window level, so a Font anywhere below a control is an
                // error.
                if (parent) return Fail(file, child, L"Font inside a control; fonts belong to the window");
                if (!ReadFont(file, child)) return false;
            } else if (NameEquals(element, L"Include")) {
                // An include passes on the same parent and depth, so its elements join the current
                // level as if they were written here.
                if (!ReadInclude(file, child, parent, depth, includeDepth)) return false;
            } else if (auto kind = KindOf(element)) {
                if (parent && !IsContainerKind(parent->Kind())) {
                    return Fail(file, child, std::wstring(ElementName(parent->Kind())) + L" cannot hold controls");
                }
                // depth + 1 is the new control's depth; the root control is at depth 1.
                if (!ReadControl(file, child, *kind, parent, depth + 1, includeDepth)) return false;
            } else {
                return Fail(file, child, L"unknown element <" + element + L">");
            }
        }
        return true;
    }

    bool ReadInclude(const File& file, const pugi::xml_node& node, Control* parent, int depth, int includeDepth) {
        std::wstring path = Wide(node.attribute("source").value());
        if (path.empty()) return Fail(file, node, L"Include without a source");
        // The top file reads at include depth 0, so with kMaxIncludeDepth 8 a chain of 8 nested
        // includes is read and the 9th fails. A file that includes itself stops there instead of
        // recursing without end.
        if (includeDepth + 1 > kMaxIncludeDepth) {
            return Fail(file, node, L"Include of \"" + path + L"\" nested more than " +
                                        std::to_wstring(kMaxIncludeDepth) + L" deep (a cycle?)");
        }
        File included;
        if (!Load(included, path, FolderOf(file.path))) {
            if (error.line == 0) {
                // The file itself is missing or unreadable: point at the Include that names it.
                std::wstring why = error.message;
                return Fail(file, node, L"Include of \"" + path + L"\": " + why);
            }
            // A parse error already names a line inside the included file, so it is passed up
            // unchanged.
            return false;
        }
        // The included file's root element only wraps its content: its name is not checked, and
        // its children are read into the current parent.
        return ReadChildren(included, included.doc.document_element(), parent, depth, includeDepth + 1);
    }

    static std::optional<ControlKind> KindOf(std::wstring_view element) {
        // Tries every kind from the first enumerator up to Progress and returns the first whose
        // element name matches.
        for (int k = 0; k <= static_cast<int>(ControlKind::Progress); ++k) {
            auto kind = static_cast<ControlKind>(k);
            if (NameEquals(ElementName(kind), element)) return kind;
        }
        return std::nullopt;
    }
};

// Applies one attribute to a control. False for a value that cannot be read; unknown names are
// ignored (newer skins may carry attributes this library does not draw).
bool ApplyAttribute(Control& c, std::wstring_view name, std::wstring_view value, bool& sizeGiven) {
    // Each helper writes the parsed value into its field and returns whether the value was
    // readable; a failed parse leaves the field as it was.
    auto text = [&](std::wstring& out) {
        out = std::wstring(value);
        return true;
    };
    auto integer = [&](int& out) {
        auto n = ParseInt(value);
        if (n) out = *n;
        return n.has_value();
    };
    // Width and height must be non-negative. Either one also sets sizeGiven, which stops
    // ReadControl from taking the size from pos.
    auto length = [&](int& out) {
        auto n = ParseInt(value);
        if (!n || *n < 0) return false;
        out = *n;
        sizeGiven = true;
        return true;
    };
    auto flag = [&](bool& out) {
        auto b = ParseBool(value);
        if (b) out = *b;
        return b.has_value();
    };
    auto rect = [&](Rect& out) {
        auto r = ParseRect(value);
        if (r) out = *r;
        return r.has_value();
    };
    auto color = [&](Argb& out) {
        auto v = ParseColor(value);
        if (v) out = *v;
        return v.has_value();
    };
    if (NameEquals(name, L"name")) return text(c.name);
    if (NameEquals(name, L"text")) return text(c.text);
    if (NameEquals(name, L"tooltip")) return text(c.tooltip);
    if (NameEquals(name, L"userdata")) return text(c.userdata);
    if (NameEquals(name, L"tag")) return integer(c.tag);
    if (NameEquals(name, L"visible")) return flag(c.visible);
    if (NameEquals(name, L"enabled")) return flag(c.enabled);
    if (NameEquals(name, L"float")) return flag(c.floating);
    // pos is stored before its order is checked, but a reversed rectangle such as "100,0,10,20"
    // returns false and fails the whole control.
    if (NameEquals(name, L"pos")) return rect(c.pos) && c.pos.right >= c.pos.left && c.pos.bottom >= c.pos.top;
    if (NameEquals(name, L"width")) return length(c.width);
    if (NameEquals(name, L"height")) return length(c.height);
    if (NameEquals(name, L"padding")) return rect(c.padding);
    if (NameEquals(name, L"inset")) return rect(c.inset);
    // The condition after && runs only when the parse succeeded, so a readable but negative
    // childpadding, font, hotfont or selectedid is refused as unreadable.
    if (NameEquals(name, L"childpadding")) return integer(c.childPadding) && c.childPadding >= 0;
    if (NameEquals(name, L"bkimage")) return text(c.bkImage);
    if (NameEquals(name, L"bkcolor")) return color(c.bkColor);
    if (NameEquals(name, L"normalimage")) return text(c.images.normal);
    if (NameEquals(name, L"hotimage")) return text(c.images.hot);
    if (NameEquals(name, L"pushedimage")) return text(c.images.pushed);
    if (NameEquals(name, L"focusedimage")) return text(c.images.focused);
    if (NameEquals(name, L"disabledimage")) return text(c.images.disabled);
    if (NameEquals(name, L"selectedimage")) return text(c.images.selected);
    if (NameEquals(name, L"selectedhotimage")) return text(c.images.selectedHot);
    if (NameEquals(name, L"selectedpushedimage")) return text(c.images.selectedPushed);
    if (NameEquals(name, L"foreimage")) return text(c.images.fore);
    if (NameEquals(name, L"font")) return integer(c.font) && c.font >= 0;
    if (NameEquals(name, L"hotfont")) return integer(c.hotFont) && c.hotFont >= 0;
    if (NameEquals(name, L"textcolor")) return color(c.textColor);
    if (NameEquals(name, L"hottextcolor")) return color(c.hotTextColor);
    if (NameEquals(name, L"disabledtextcolor")) return color(c.disabledTextColor);
    if (NameEquals(name, L"textpadding")) return rect(c.textPadding);
    if (NameEquals(name, L"autocalcwidth")) return flag(c.autoCalcWidth);
    if (NameEquals(name, L"selected")) return flag(c.selected);
    if (NameEquals(name, L"group")) return text(c.group);
    if (NameEquals(name, L"min")) return integer(c.minValue);
    if (NameEquals(name, L"max")) return integer(c.maxValue);
    if (NameEquals(name, L"value")) return integer(c.value);
    if (NameEquals(name, L"selectedid")) return integer(c.selectedIndex) && c.selectedIndex >= 0;
    if (NameEquals(name, L"multiline")) return flag(c.multiline);
    if (NameEquals(name, L"readonly")) return flag(c.readOnly);
    if (NameEquals(name, L"autohscroll")) return flag(c.autoHScroll);
    if (NameEquals(name, L"maxchar")) return integer(c.maxChars) && c.maxChars > 0;
    if (NameEquals(name, L"align")) {
        if (NameEquals(value, L"left")) c.align = HAlign::Left;
        else if (NameEquals(value, L"center")) c.align = HAlign::Center;
        else if (NameEquals(value, L"right")) c.align = HAlign::Right;
        else return false;
        return true;
    }
    // valign accepts "vcenter" as well as "center"; any other value fails, as an unknown align
    // value does.
    if (NameEquals(name, L"valign")) {
        if (NameEquals(value, L"top")) c.valign = VAlign::Top;
        else if (NameEquals(value, L"center") || NameEquals(value, L"vcenter")) c.valign = VAlign::Center;
        else if (NameEquals(value, L"bottom")) c.valign = VAlign::Bottom;
        else return false;
        return true;
    }
    return true;
}

bool Reader::ReadControl(const File& file, const pugi::xml_node& node, ControlKind kind, Control* parent, int depth,
                         int includeDepth) {
    // The root control arrives with depth 1, so with kMaxControlDepth 64 a control 65 levels down
    // fails.
    if (depth > kMaxControlDepth) {
        return Fail(file, node, L"controls nested more than " + std::to_wstring(kMaxControlDepth) + L" deep");
    }
    // Only one control may sit at window level; a second one, even one from an include, is an
    // error.
    if (!parent && layout.root) return Fail(file, node, L"the window holds more than one root control");
    auto control = std::make_unique<Control>(kind);
    // The position is computed from the bytes of the file that holds the element, which for an
    // included control is the included file.
    LineColumn(file.bytes, static_cast<size_t>(node.offset_debug() < 0 ? 0 : node.offset_debug()), control->line,
               control->column);
    bool sizeGiven = false;
    for (const pugi::xml_attribute& a : node.attributes()) {
        std::wstring name = Wide(a.name());
        std::wstring value = Wide(a.value());
        if (!ApplyAttribute(*control, name, value, sizeGiven)) {
            return Fail(file, node, std::wstring(ElementName(kind)) + L" attribute " + name +
                                        L" has an unreadable value \"" + value + L"\"");
        }
    }
    // A fixed position outside float gives the size when width and height are not given.
    if (!control->floating && !sizeGiven) {
        // sizeGiven turns true if either width or height was written, so giving only width leaves
        // height at its default instead of taking it from pos.
        control->width = control->pos.Width();
        control->height = control->pos.Height();
    }
    // Applies to every kind: min and max are read for any control, and max below min is refused.
    if (control->maxValue < control->minValue) {
        return Fail(file, node, L"Progress with max below min");
    }
    // The control is attached before its children are read, so `placed` stays valid as their
    // parent. Ownership moves to the parent or to layout.root.
    Control* placed = parent ? parent->Add(std::move(control)) : (layout.root = std::move(control)).get();
    if (!ReadChildren(file, node, placed, depth, includeDepth)) return false;
    // The tab's page is selected only after all its children exist, using the selectedid read
    // above.
    if (kind == ControlKind::TabLayout) SelectPage(*placed, placed->selectedIndex);
    return true;
}

}  // namespace

// For example "Main.xml(3,5): unknown element <Foo>", or "Fonts.xml: reason" when line is 0.
std::wstring MarkupError::Text() const {
    if (line == 0) return file + L": " + message;
    return file + L"(" + std::to_wstring(line) + L"," + std::to_wstring(column) + L"): " + message;
}

void LineColumn(std::string_view text, size_t offset, int& line, int& column) {
    if (offset > text.size()) offset = text.size();
    line = 1;
    column = 1;
    for (size_t i = 0; i < offset; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {  // continuation bytes belong to the character before
            ++column;
        }
    }
}

bool ReadLayout(const FileSource& source, std::wstring_view path, Layout& layout, MarkupError& error) {
    // Both outputs are reset first, so a failed read leaves a partly filled layout but never one
    // mixed with an earlier read.
    layout = Layout{};
    error = MarkupError{};
    Reader reader{source, layout, error};
    Reader::File file;
    if (!reader.Load(file, path, L"")) return false;
    pugi::xml_node window = file.doc.document_element();
    if (!NameEquals(Wide(window.name()), L"Window")) {
        return reader.Fail(file, window, L"the root element is <" + Wide(window.name()) + L">, not <Window>");
    }
    if (!reader.ReadWindow(file, window)) return false;
    if (!reader.ReadChildren(file, window, nullptr, 0, 0)) return false;
    if (!layout.root) return reader.Fail(file, window, L"the window holds no control");
    // With no font marked default, std::map's ordering makes begin() the lowest id; with no fonts
    // at all, defaultFont stays -1.
    if (layout.defaultFont < 0 && !layout.fonts.empty()) layout.defaultFont = layout.fonts.begin()->first;
    return true;
}

}  // namespace ravlo::ui
