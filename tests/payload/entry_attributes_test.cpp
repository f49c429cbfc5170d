// What the extractor makes of an entry's stored attributes.
#include <windows.h>

#include <gtest/gtest.h>

#include "payload/entry_writer.h"

namespace {

struct AttributeCase {
    const char* name;
    DWORD stored;
    DWORD settable;
    bool link;
};

class StoredAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(StoredAttributes, AreReducedToSettableBitsAndLinksRecognised) {
    EXPECT_EQ(ravlo::SettableAttributes(GetParam().stored), GetParam().settable);
    EXPECT_EQ(ravlo::IsLinkEntry(GetParam().stored), GetParam().link);
}

// Archivers on Unix keep the mode in the upper half and mark it with 0x8000.
const AttributeCase kAttributes[] = {
    {"None", 0, 0, false},
    {"Archive", 0x20, 0x20, false},
    {"ReadOnlyHiddenSystem", 0x27, 0x27, false},
    {"UnixRegularFile", 0x8000 | 0x20 | (0100644u << 16), 0x20, false},
    {"UnixReadOnlyFile", 0x8000 | 0x21 | (0100444u << 16), 0x21, false},
    {"UnixFolder", 0x8000 | 0x10 | (0040755u << 16), 0, false},
    {"UnixSymbolicLink", 0x8000 | 0x20 | (0120777u << 16), 0x20, true},
    {"LinkModeWithoutTheMarker", 0x20 | (0120777u << 16), 0x20, false},
    {"ReparsePoint", FILE_ATTRIBUTE_REPARSE_POINT | 0x20, 0x20, true},
    {"DirectoryAndDeviceBitsDropped", 0x10 | 0x40 | 0x200 | 0x800 | 0x4000, 0, false},
    {"KeptBits", 0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000, 0x31A7, false},
};

INSTANTIATE_TEST_SUITE_P(Table, StoredAttributes, ::testing::ValuesIn(kAttributes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
