/*
 * Keeps one process-wide Settings behind a single SRW lock. Every setter takes the lock for its
 * write, and Snapshot takes it to copy the whole struct, so a reader never sees a half-written
 * address or version. Inputs are checked before the lock is taken, so a refused value leaves the
 * stored one unchanged.
 */
#include "demo/hmstat/settings.h"

#include <windows.h>

#include <cstring>

namespace hmstat {
namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
Settings g_settings;

class Exclusive {
public:
    Exclusive() { AcquireSRWLockExclusive(&g_lock); }
    ~Exclusive() { ReleaseSRWLockExclusive(&g_lock); }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
};

}  // namespace

Settings Snapshot() {
    Exclusive hold;
    return g_settings;
}

void SetApp(uint32_t app) {
    Exclusive hold;
    g_settings.identity.app = app;
}

void SetUnion(uint32_t unionId) {
    Exclusive hold;
    g_settings.identity.unionId = unionId;
}

void SetLevel(int32_t level) {
    Exclusive hold;
    g_settings.identity.level = level;
}

void SetVersion(const uint16_t (&version)[4]) {
    Exclusive hold;
    std::memcpy(g_settings.identity.version, version, sizeof version);
}

bool SetVersionText(const char* text) {
    if (!text) return false;
    uint16_t version[4] = {0, 0, 0, 0};
    int part = 0;
    uint32_t value = 0;
    bool digits = false;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint32_t>(*p - '0');
            // The check after each digit keeps value at most 655359, so it cannot wrap; "65536" is
            // refused.
            if (value > 0xFFFF) return false;
            digits = true;
        } else if (*p == '.' || *p == '\0') {
            if (!digits || part == 4) return false;
            version[part++] = static_cast<uint16_t>(value);
            value = 0;
            digits = false;
            if (*p == '\0') break;
        } else {
            return false;
        }
    }
    SetVersion(version);
    return true;
}

bool SetAddress(AddressKind which, const char* host, int32_t port) {
    if (!host || port < 1 || port > 65535) return false;
    // strnlen reads at most 254 bytes, so a longer string is not scanned to its end; a result of
    // 254 means the host is too long.
    const size_t length = strnlen(host, kMaxHostLength + 1);
    if (length == 0 || length > kMaxHostLength) return false;
    Exclusive hold;
    g_settings.addresses[static_cast<int>(which)] = Address{std::string(host, length), port};
    return true;
}

bool SetKind(int32_t kind) {
    if (!IsReportKind(kind)) return false;
    Exclusive hold;
    g_settings.kind = kind;
    return true;
}

}  // namespace hmstat
