// The statistics library's wire texts: the HTTP report and the UDP event datagrams, as JSON built
// from the values the caller has set. Pure functions, no platform calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hmstat {

// What the setters have stored, copied at the moment a report is asked for.
struct Identity {
    uint32_t app = 0;    // 8-bit application id
    uint32_t unionId = 0;  // 16-bit channel id
    int32_t level = 0;
    uint16_t version[4] = {0, 0, 0, 0};
};

// "a.b.c.d"
std::string VersionText(const uint16_t (&version)[4]);

// The text as a JSON string literal (quotes included). Control characters, quotes and backslashes
// are escaped; bytes that are not valid UTF-8 become U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text);

// True when `text` is one complete JSON value (RFC 8259, UTF-8, nesting at most 64 deep),
// surrounded by nothing but JSON whitespace.
bool IsJson(std::string_view text);

// Report kinds chosen by stat_install.
constexpr int32_t kKindNone = 0, kKindInstall = 1, kKindUninstall = 2, kKindCoverInstall = 3;
bool IsReportKind(int32_t kind);

// The body of the HTTP report:
//   {"app":171,"union":28100,"level":2,"ver":"3.0.0.20","kind":1,"report":"install"}
// followed, when the caller gave a body, by ,"body":<the body> when the body is itself JSON, or by
// ,"body_text":"<the body as a string>" when it is not (the caller's text is never spliced in raw,
// so the report stays valid JSON whatever the caller sends).
std::string HttpReport(const Identity& who, int32_t kind, const std::string* body);

// One event datagram, a single JSON object without a line end:
//   {"app":171,"union":28100,"ver":"3.0.0.20","event":"action","ids":[25103]}
// `ids` is written only for action events, `kind` only for the app_install event (kind >= 0).
std::string Datagram(const Identity& who, std::string_view event, const std::vector<uint32_t>& ids,
                     int32_t kind = -1);

}  // namespace hmstat
