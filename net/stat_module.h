// The statistics module: reports the installer's start, the user's option choices and the end of
// the run through the maker's statistics library hmstat.dll, which lies beside the installer. The
// action reports run on the pool's one worker so that the window never waits for the library.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/unique_handle.h"
#include "net/thread_pool.h"

namespace ravlo {

// Host name of the maker's statistics dispatch service, handed to Init by start-up (a deployment
// value: the reserved example domain stands in for it), and the port the module gives it.
inline constexpr wchar_t kStatDispatchHost[] = L"stat.ravlo.example.com";
inline constexpr int32_t kStatDispatchPort = 8700;

}  // namespace ravlo

class QelStatModule : public ThreadPoolImpl {
public:
    // The library's exports, in the order they are bound.
    enum Export {
        kInit, kProxy, kDispatchAddr, kOnlineAddr, kActionAddr, kInstallAddr, kLoginoutAddr, kUnionId,
        kAppId, kLevel, kVersion, kVersionEx, kOnline, kOffline, kAction, kMutilAction, kInstall,
        kClose, kAppInstall, kHttpPost, kExportCount
    };
    static const char* const kExportNames[kExportCount];

    // The process's module, made on first use.
    static std::shared_ptr<QelStatModule> GetInstance();

    QelStatModule();
    ~QelStatModule() override;

    // Starts the worker, loads hmstat.dll from the installer's own folder, binds its exports and
    // hands it the application id, the channel id, the installer's product version (1.0.0.1 when
    // it has none) and the dispatch address (`dispatchHost` in the ANSI code page, port 8700); the
    // result of stat_init. False without the library (every later call is then skipped) or
    // without stat_init. `reserved` is not used. Called once; a second call does nothing and
    // gives false.
    bool Init(uint8_t appId, uint16_t unionId, const std::wstring& dispatchHost, const std::wstring& reserved);

    // Queues the report of one action (stat_mutilaction with a one-element list) for the worker;
    // returns at once.
    void ReportAction(uint32_t actionId);

    // Stops the worker (an action report not yet started is dropped, a running one is waited for),
    // then stat_offline and stat_close(200), and unloads the library.
    void Shutdown();

private:
    template <typename F>
    F Bound(Export which) const {
        return reinterpret_cast<F>(exports_[which]);
    }

    ravlo::unique_hmodule library_;
    std::array<FARPROC, kExportCount> exports_{};
    bool initCalled_ = false;
    uint8_t appId_ = 0;
    uint16_t unionId_ = 0;
    std::wstring dispatchHost_;
};
