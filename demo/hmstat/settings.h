// The values the setters store. Any thread may set or read them at any time (the engine calls the
// library from two threads); each report copies what is stored at the moment it is asked for.
#pragma once

#include <cstdint>
#include <string>

#include "demo/hmstat/report_json.h"

namespace hmstat {

struct Address {
    std::string host;
    int32_t port = 0;
    bool IsSet() const { return !host.empty(); }
};

enum class AddressKind { Install, Dispatch, Online, Action, Loginout, Proxy, Count };

// Host names longer than this are refused (a DNS name has at most 253 characters).
constexpr size_t kMaxHostLength = 253;

struct Settings {
    Identity identity;
    int32_t kind = kKindNone;
    Address addresses[static_cast<int>(AddressKind::Count)];
};

// A copy of everything stored.
Settings Snapshot();

void SetApp(uint32_t app);
void SetUnion(uint32_t unionId);
void SetLevel(int32_t level);
void SetVersion(const uint16_t (&version)[4]);
// "a.b.c.d" with one to four numbers of 0..65535 (missing ones are 0); false when not so.
bool SetVersionText(const char* text);
// False (nothing stored) for a null, empty or over-long host or a port outside 1..65535.
bool SetAddress(AddressKind which, const char* host, int32_t port);
// False (kind unchanged) for anything but 1, 2 and 3.
bool SetKind(int32_t kind);

}  // namespace hmstat
