#include "net/stat_module.h"

#include "common/paths.h"
#include "common/system_code.h"
#include "common/text.h"
#include "log/trace.h"
#include "net/product_version.h"

namespace {

// Every export is stdcall and takes 32-bit slots. Only stat_init's result is used: a bool, of
// which only the low byte of the result register is defined.
using NoArgs = int(__stdcall*)();
using InitCall = bool(__stdcall*)();
using OneWord = int(__stdcall*)(uint32_t);
using HostPort = int(__stdcall*)(const char* host, int32_t port);
using FourWords = int(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t);
using ActionList = int(__stdcall*)(const uint32_t* ids, int32_t count, uint32_t flags);

// The flags of stat_mutilaction: the library ignores them; second byte 1, low byte 0.
constexpr uint32_t kActionFlags = 256;
constexpr int32_t kCloseArgument = 200;
constexpr std::array<uint16_t, 4> kVersionWithoutResource{1, 0, 0, 1};

// The folder of the installer's own executable, with a trailing backslash.
std::wstring OwnFolder() {
    std::wstring path = ravlo::ModuleFileName(nullptr);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

const char* const QelStatModule::kExportNames[kExportCount] = {
    "stat_init",       "stat_proxy",     "stat_dispatch_addr", "stat_online_addr", "stat_action_addr",
    "stat_install_addr", "stat_loginout_addr", "stat_unionid",  "stat_appid",       "stat_level",
    "stat_version",    "stat_version_ex", "stat_online",       "stat_offline",     "stat_action",
    "stat_mutilaction", "stat_install",   "stat_close",        "stat_app_install", "stat_http_post",
};

std::shared_ptr<QelStatModule> QelStatModule::GetInstance() {
    static const std::shared_ptr<QelStatModule> instance = std::make_shared<QelStatModule>();
    return instance;
}

QelStatModule::QelStatModule() : ThreadPoolImpl(1) {}

QelStatModule::~QelStatModule() {
    // The worker may still hold a bound export: it ends before the library is unloaded.
    Stop();
}

bool QelStatModule::Init(uint8_t appId, uint16_t unionId, const std::wstring& dispatchHost,
                         const std::wstring& /*reserved*/) {
    if (initCalled_) {
        QEL_TRACE(L"QelStatModule::Init called again, ignored\r\n");
        return false;
    }
    initCalled_ = true;
    appId_ = appId;
    unionId_ = unionId;
    dispatchHost_ = dispatchHost;
    Start();

    // The library is the maker's own file, shipped beside the installer: it is loaded from there
    // on purpose (its own dependencies beside it, then the system folder).
    const std::wstring folder = OwnFolder();
    if (folder.empty()) return false;
    library_.reset(ravlo::LoadLibrarySafely(folder + L"hmstat.dll"));
    if (!library_) {
        QEL_TRACE_LASTERROR(L"LoadLibrary hmstat.dll failed!");
        return false;
    }
    for (int i = 0; i < kExportCount; ++i) exports_[i] = GetProcAddress(library_.get(), kExportNames[i]);

    if (auto setApp = Bound<OneWord>(kAppId)) setApp(appId_);
    if (auto setUnion = Bound<OneWord>(kUnionId)) setUnion(unionId_);
    if (auto setVersion = Bound<FourWords>(kVersionEx)) {
        const std::array<uint16_t, 4> v =
            ravlo::ProductVersion(ravlo::ModuleFileName(nullptr)).value_or(kVersionWithoutResource);
        setVersion(v[0], v[1], v[2], v[3]);
    }
    if (auto setDispatch = Bound<HostPort>(kDispatchAddr)) {
        const std::string host = ravlo::WideToAnsi(dispatchHost_);
        setDispatch(host.c_str(), ravlo::kStatDispatchPort);
    }
    const auto init = Bound<InitCall>(kInit);
    return init != nullptr && init();
}

void QelStatModule::ReportAction(uint32_t actionId) {
    // Taken now: Shutdown joins the worker before the library goes, so the export outlives the task.
    const auto report = Bound<ActionList>(kMutilAction);
    if (report == nullptr) return;
    Submit([report, actionId] {
        const uint32_t ids[1] = {actionId};
        report(ids, 1, kActionFlags);
    });
}

void QelStatModule::Shutdown() {
    Stop();
    if (auto offline = Bound<NoArgs>(kOffline)) offline();
    if (auto close = Bound<OneWord>(kClose)) close(static_cast<uint32_t>(kCloseArgument));
    exports_.fill(nullptr);
    library_.reset();
}
