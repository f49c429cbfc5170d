// hmstat.dll: the 20 stdcall exports under their plain names. Setters store, event exports queue a
// datagram for the worker, stat_http_post waits a bounded time for its outcome. No export lets an
// exception out, none dereferences a null pointer, and none touches the network from DllMain (this
// DLL has no DllMain of its own).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/hmstat/http_post.h"
#include "demo/hmstat/report_json.h"
#include "demo/hmstat/settings.h"
#include "demo/hmstat/worker.h"

namespace {

using namespace hmstat;

// At most this many ids in one stat_mutilaction; a larger count is refused whole (it is taken for a
// damaged call, and no id is read).
constexpr int32_t kMaxActionIds = 64;
// stat_close(n) waits n x 10 ms; n is held to 0..6000 (one minute at most).
constexpr int32_t kMaxCloseTicks = 6000;

template <typename F>
int Guarded(int failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Where an event goes: the first address set, in the order given.
bool QueueEvent(std::initializer_list<AddressKind> route, const std::string& event,
                const std::vector<uint32_t>& ids = {}, int32_t kind = -1) {
    const Settings now = Snapshot();
    for (AddressKind which : route) {
        const Address& to = now.addresses[static_cast<int>(which)];
        if (to.IsSet()) return QueueDatagram(to, Datagram(now.identity, event, ids, kind));
    }
    return false;
}

int SetAddressExport(AddressKind which, const char* host, int32_t port) {
    return Guarded(0, [&] { return SetAddress(which, host, port) ? 1 : 0; });
}

}  // namespace

#define HMSTAT_EXPORT extern "C" __declspec(dllexport)

// 1: ready to send (companion loaded, worker running); 0 otherwise.
HMSTAT_EXPORT int __stdcall stat_init(void) {
    return Guarded(0, [] { return StartWorker() ? 1 : 0; });
}

// Addresses: host (8-bit text) and port 1..65535; 1 stored, 0 refused (the earlier value stays).
// The proxy, when set, carries the HTTP reports (an HTTP proxy); the others are datagram targets.
HMSTAT_EXPORT int __stdcall stat_proxy(const char* host, int32_t port) {
    return SetAddressExport(AddressKind::Proxy, host, port);
}
HMSTAT_EXPORT int __stdcall stat_dispatch_addr(const char* host, int32_t port) {
    return SetAddressExport(AddressKind::Dispatch, host, port);
}
HMSTAT_EXPORT int __stdcall stat_online_addr(const char* host, int32_t port) {
    return SetAddressExport(AddressKind::Online, host, port);
}
HMSTAT_EXPORT int __stdcall stat_action_addr(const char* host, int32_t port) {
    return SetAddressExport(AddressKind::Action, host, port);
}
HMSTAT_EXPORT int __stdcall stat_install_addr(const char* host, int32_t port) {
    return SetAddressExport(AddressKind::Install, host, port);
}
HMSTAT_EXPORT int __stdcall stat_loginout_addr(const char* host, int32_t port) {
    return SetAddressExport(AddressKind::Loginout, host, port);
}

// Callers set only the low 16 bits (channel id), the low 8 bits (application id) and the low 16
// bits of each version number; the rest of each 32-bit slot is not theirs and is ignored.
HMSTAT_EXPORT int __stdcall stat_unionid(uint32_t unionId) {
    SetUnion(unionId & 0xFFFF);
    return 1;
}
HMSTAT_EXPORT int __stdcall stat_appid(uint32_t appId) {
    SetApp(appId & 0xFF);
    return 1;
}
HMSTAT_EXPORT int __stdcall stat_level(int32_t level) {
    SetLevel(level);
    return 1;
}
// "a.b.c.d" (one to four numbers of 0..65535); 1 stored, 0 refused.
HMSTAT_EXPORT int __stdcall stat_version(const char* text) {
    return Guarded(0, [&] { return SetVersionText(text) ? 1 : 0; });
}
HMSTAT_EXPORT int __stdcall stat_version_ex(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
    const uint16_t version[4] = {static_cast<uint16_t>(major), static_cast<uint16_t>(minor),
                                 static_cast<uint16_t>(build), static_cast<uint16_t>(revision)};
    SetVersion(version);
    return 1;
}

// Event datagrams, queued for the worker: 1 queued, 0 not (no stat_init, no address, queue full).
HMSTAT_EXPORT int __stdcall stat_online(void) {
    return Guarded(0, [] {
        return QueueEvent({AddressKind::Online, AddressKind::Install, AddressKind::Dispatch}, "online") ? 1 : 0;
    });
}
HMSTAT_EXPORT int __stdcall stat_offline(void) {
    return Guarded(0, [] {
        return QueueEvent({AddressKind::Loginout, AddressKind::Online, AddressKind::Install, AddressKind::Dispatch},
                          "offline") ? 1 : 0;
    });
}
HMSTAT_EXPORT int __stdcall stat_action(uint32_t id) {
    return Guarded(0, [&] {
        return QueueEvent({AddressKind::Action, AddressKind::Install, AddressKind::Dispatch}, "action", {id}) ? 1 : 0;
    });
}
// `flags` is not the library's business (callers set only its second byte) and is ignored.
HMSTAT_EXPORT int __stdcall stat_mutilaction(const uint32_t* ids, int32_t count, uint32_t flags) {
    if (!ids || count < 1 || count > kMaxActionIds) return 0;
    return Guarded(0, [&] {
        const std::vector<uint32_t> list(ids, ids + count);
        return QueueEvent({AddressKind::Action, AddressKind::Install, AddressKind::Dispatch}, "action", list) ? 1 : 0;
    });
}
HMSTAT_EXPORT int __stdcall stat_app_install(void) {
    return Guarded(0, [] {
        const int32_t kind = Snapshot().kind;
        return QueueEvent({AddressKind::Install, AddressKind::Dispatch}, "app_install", {}, kind) ? 1 : 0;
    });
}

// Chooses the kind of the next reports: 1 install, 3 install over an existing one, 2 uninstall.
// 1 chosen, 0 for any other value (the earlier kind stays).
HMSTAT_EXPORT int __stdcall stat_install(int32_t kind) { return SetKind(kind) ? 1 : 0; }

// Waits at most n x 10 ms for queued and running work, then ends the worker and unloads the
// companion; the caller may unload this DLL right after. Always 1.
HMSTAT_EXPORT int __stdcall stat_close(int32_t ticks) {
    const int32_t held = ticks < 0 ? 0 : (ticks > kMaxCloseTicks ? kMaxCloseTicks : ticks);
    return Guarded(1, [&] {
        CloseWorker(static_cast<uint32_t>(held) * 10);
        return 1;
    });
}

// POSTs the report of the chosen kind to `url` and returns 1 when the server accepted it (2xx).
// `body` is `length` bytes (length <= 0: no body; at most 64 KiB). Whatever `async` says the call
// waits for the outcome, since its result must say whether the report was accepted; the wait is
// bounded (kPostWaitMs). Other results: see http_post.h.
HMSTAT_EXPORT int __stdcall stat_http_post(const char* url, const char* body, int32_t length, int32_t async) {
    return Guarded(kPostNetwork, [&] {
        if (!url || strnlen(url, kMaxUrlLength + 1) > kMaxUrlLength) return kPostBadArguments;
        if (length > static_cast<int32_t>(kMaxBodyLength) || (length > 0 && !body)) return kPostBadArguments;
        const Settings now = Snapshot();
        std::string text;
        if (length > 0) text.assign(body, static_cast<size_t>(length));
        PostRequest request;
        request.url = url;
        request.json = HttpReport(now.identity, now.kind, length > 0 ? &text : nullptr);
        request.proxy = now.addresses[static_cast<int>(AddressKind::Proxy)];
        return Post(std::move(request));
    });
}
