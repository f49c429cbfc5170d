// One HTTP POST of a JSON report with libcurl, bounded in time. Runs on the worker thread.
#pragma once

#include <atomic>
#include <string>

#include "demo/hmstat/settings.h"

namespace hmstat {

// What stat_http_post returns: 1 when the server accepted the report (a 2xx status), the HTTP
// status when it answered anything else, or one of the negative codes below.
constexpr int kPostAccepted = 1;
constexpr int kPostBadArguments = -1;  // null or over-long URL, not http/https, body too long
constexpr int kPostNotReady = -2;      // stat_init has not succeeded, or stat_close has run
constexpr int kPostNetwork = -3;       // name not resolved, no connection, or the transfer failed
constexpr int kPostTimedOut = -4;      // no outcome within kPostWaitMs
constexpr int kPostDropped = -5;       // stat_close ended the library before the report was sent

// Connection and whole-transfer limits, and the longest time a caller waits for the outcome
// (name lookup included, which libcurl's limits do not cover here: see PostReport).
constexpr long kConnectTimeoutMs = 2000;
constexpr long kTransferTimeoutMs = 4000;
constexpr unsigned long kPostWaitMs = 4500;
constexpr size_t kMaxUrlLength = 2048;
constexpr size_t kMaxBodyLength = 64 * 1024;

struct PostRequest {
    std::string url;
    std::string json;
    Address proxy;  // not set: no proxy (the environment's proxy variables are not used)
};

// Resolves the URL's host (and the proxy's) itself and hands libcurl the addresses, so libcurl
// never starts a resolver thread of its own that could outlive the call and run in an unloaded
// DLL. `cancel` set by another thread ends the post early with kPostDropped.
int PostReport(const PostRequest& request, const std::atomic<bool>& cancel);

// Once per worker thread, around every PostReport of that thread.
bool StartHttp();
void StopHttp();

}  // namespace hmstat
