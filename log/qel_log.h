// The daily file log: one file per local day in the temporary folder, every line flushed.
#pragma once

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

class CQelBaseLog {
public:
    // The process's logger; the installer uses only this one. Tests may build private ones.
    static CQelBaseLog& GetInstance();

    CQelBaseLog();
    CQelBaseLog(const CQelBaseLog&) = delete;
    CQelBaseLog& operator=(const CQelBaseLog&) = delete;
    virtual ~CQelBaseLog();

    // Removes earlier days' files of the same prefix, then opens today's file for appending.
    // A path that cannot be opened leaves the log empty (writes are skipped). Only the first
    // successful call takes effect.
    void InitLogger(const char* logPath);

    std::shared_ptr<spdlog::logger> Logger() const { return logger_; }

    // Writes one info line "[<file> <function>: <line>] " + format, formatted with `argument`.
    void Info(const char* sourceFile, const char* function, int line, const char* format,
              const std::string& argument) const;

private:
    std::shared_ptr<spdlog::logger> logger_;
};

// Deletes every file in `folder` whose name up to its first '_' is `prefix`, except today's
// "<prefix>_YYYY-MM-DD.log".
void RemoveOldLogs(const char* folder, const char* prefix);

#define QEL_LOG_INFO(format, argument) \
    CQelBaseLog::GetInstance().Info(__FILE__, __func__, __LINE__, format, argument)
