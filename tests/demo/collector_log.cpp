#include "tests/demo/collector_log.h"

#include <windows.h>

#include <cstdlib>
#include <thread>

#include "common/text.h"
#include "tests/support/child_run.h"
#include "tests/support/scratch_dir.h"

namespace ravlo::test {
namespace {

// The value of "key": "..." in one log line (the collector writes ASCII with JSON escapes; the
// fields read here hold no escapes).
std::string Field(const std::string& line, const std::string& key) {
    const std::string opening = "\"" + key + "\": \"";
    const size_t start = line.find(opening);
    if (start == std::string::npos) return {};
    const size_t from = start + opening.size();
    const size_t end = line.find('"', from);
    return end == std::string::npos ? std::string() : line.substr(from, end - from);
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

}  // namespace

int CollectorPort(const char* which) {
    const std::wstring value = EnvironmentText((L"RAVLO_COLLECTOR_" + ravlo::Utf8ToWide(which)).c_str());
    return value.empty() ? 0 : _wtoi(value.c_str());
}

std::vector<CollectorRecord> CollectorRecords() {
    std::vector<CollectorRecord> records;
    const std::wstring log = EnvironmentText(L"RAVLO_COLLECTOR_LOG");
    if (log.empty() || !Exists(log)) return records;
    const std::string text = ReadFileText(log);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a line still being written
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        CollectorRecord r;
        r.kind = Field(line, "kind");
        r.method = Field(line, "method");
        r.path = Field(line, "path");
        r.body = FromHex(Field(line, "body_hex"));
        r.line = line;
        records.push_back(r);
    }
    return records;
}

std::vector<CollectorRecord> WaitForRecords(const std::function<bool(const CollectorRecord&)>& match, size_t count,
                                            std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<CollectorRecord> found;
        for (const CollectorRecord& r : CollectorRecords())
            if (match(r)) found.push_back(r);
        if (found.size() >= count || std::chrono::steady_clock::now() >= until) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace ravlo::test
