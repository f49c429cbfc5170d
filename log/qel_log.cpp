/*
 * Sets up the process's info-level file log on spdlog's daily file sink and writes tagged lines to
 * it. InitLogger splits the given path into a folder and a name prefix, removes other days' files
 * of that prefix, deletes a link planted at today's file name, then builds a logger registered as
 * "both" that flushes every info line. Info reads the shared logger once per call, so anything
 * logged before a successful InitLogger is skipped.
 */
#include "log/qel_log.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <vector>

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>

#include "common/directory_walk.h"
#include "common/paths.h"
#include "common/unique_handle.h"

namespace {

// Keeps the text after the last '\\' or '/', so "src\\net\\a.cpp" gives "a.cpp"; a path ending in
// a separator gives empty text.
const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') base = p + 1;
    }
    return base;
}

// Today's file name as the daily sink derives it: "<base>_YYYY-MM-DD<ext>".
std::string TodaysFileName(const std::string& basePath) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const size_t slash = basePath.find_last_of("\\/");
    const size_t dot = basePath.find_last_of('.');
    // A dot counts only after the last separator and not as the name's first character:
    // "C:\\logs\\qel.log" gives "C:\\logs\\qel_YYYY-MM-DD.log", while "C:\\logs\\.log" has the
    // date appended at its end.
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                        dot != (slash == std::string::npos ? 0 : slash + 1);
    const std::string stem = hasExt ? basePath.substr(0, dot) : basePath;
    const std::string ext = hasExt ? basePath.substr(dot) : std::string();
    char date[16];
    std::snprintf(date, sizeof date, "_%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    return stem + date + ext;
}

// A name planted at today's log path as a link (symbolic, junction or a second hard link) would
// make the log append to someone else's file: drop such a name so a fresh file is created.
void UnlinkPlantedLink(const std::string& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself rather than its target, and backup
    // semantics let a junction open; a missing or unopenable name is left as it is.
    ravlo::unique_hfile file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
    if (!file) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return;
    const bool isLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1;
    // The handle is closed first so the deletion takes effect when DeleteFileA is called, not when
    // this handle would close.
    file.reset();
    if (isLink) DeleteFileA(path.c_str());
}

}  // namespace

CQelBaseLog& CQelBaseLog::GetInstance() {
    static CQelBaseLog instance;
    return instance;
}

CQelBaseLog::CQelBaseLog() = default;
CQelBaseLog::~CQelBaseLog() = default;

void RemoveOldLogs(const char* folder, const char* prefix) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[32];
    std::snprintf(date, sizeof date, "_%d-%02d-%02d.log", now.wYear, now.wMonth, now.wDay);
    const std::string today = prefix + std::string(date);

    // The search is "<folder>\\*.*"; a pattern or a path the ANSI functions cannot take is left alone.
    const bool searched =
        ravlo::FitsMaxPath(folder, 4) &&
        ravlo::WalkDirectory(folder, [&](const ravlo::BasicDirectoryEntry<char>& entry) {
            const std::string name = entry.name;
            if (name == today) return true;
            // A name without '_' is compared whole, so a file named exactly the prefix is deleted
            // too, while "qelx_a.log" is kept for prefix "qel".
            const std::string head = name.substr(0, name.find('_'));
            if (head == prefix && ravlo::FitsMaxPath(entry.path)) DeleteFileA(entry.path.c_str());
            return true;
        });
    if (!searched) std::fputs("\xCB\xD1\xCB\xF7\xCA\xA7\xB0\xDC!", stdout);  // "search failed" in GBK
}

void CQelBaseLog::InitLogger(const char* logPath) {
    // A null path, or a logger already set, returns at once.
    if (logger_ || logPath == nullptr) return;
    if (!ravlo::FitsMaxPath(logPath)) {
        OutputDebugStringA("InitLogger: log path too long");
        return;
    }
    // The path functions below only ever shorten the text in place.
    std::string folder = logPath;
    // For "C:\\tmp\\qel.log" this gives prefix "qel" and folder "C:\\tmp".
    PathRemoveExtensionA(folder.data());
    const std::string prefix = PathFindFileNameA(folder.c_str());
    PathRemoveFileSpecA(folder.data());
    // Old files go before the sink opens; today's name is skipped, so its file is opened
    // afterwards.
    RemoveOldLogs(folder.c_str(), prefix.c_str());

    const std::string todaysFile = TodaysFileName(logPath);
    UnlinkPlantedLink(todaysFile);

    std::shared_ptr<spdlog::sinks::daily_file_sink_mt> sink;
    try {
        // Rotates at 23:59 local time; truncate false appends to an existing file of today. A
        // failure only reaches the debugger output and leaves logger_ empty, so a later call may
        // try again.
        sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(logPath, 23, 59, false);
    } catch (const spdlog::spdlog_ex& e) {
        OutputDebugStringA(e.what());
    } catch (...) {
        OutputDebugStringA("Unknown exception in InitLogger");
    }
    if (!sink) return;

    std::vector<spdlog::sink_ptr> sinks{sink};
    auto logger = std::make_shared<spdlog::logger>("both", sinks.begin(), sinks.end());
    spdlog::drop("both");  // a private test logger may have registered the name before
    spdlog::register_logger(logger);
    logger->set_level(spdlog::level::info);
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%t] %v");
    logger->flush_on(spdlog::level::info);
    // Set last, so any earlier return leaves the log empty.
    logger_ = std::move(logger);
}

void CQelBaseLog::Info(const char* sourceFile, const char* function, int line, const char* format,
                       const std::string& argument) const {
    const std::shared_ptr<spdlog::logger> logger = logger_;
    if (!logger) return;
    // Info("src\\a.cpp", "Post", 42, "[TEXT] {}", "x") writes "[a.cpp Post: 42] [TEXT] x".
    const std::string pattern =
        "[" + std::string(BaseName(sourceFile)) + " " + function + ": " + std::to_string(line) + "] " + format;
    logger->info(fmt::runtime(pattern), argument);
}
