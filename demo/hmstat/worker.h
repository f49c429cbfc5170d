// The library's one worker thread: every network operation (event datagrams through udp_hm.dll,
// report posts through libcurl) runs on it, so callers block only as long as they choose to wait.
//
// The thread holds a reference to this DLL and ends with FreeLibraryAndExitThread: a caller that
// unloads the library while the worker is still inside a slow name lookup (network gone) does not
// pull the code from under it; the DLL goes when the worker has finished.
#pragma once

#include <cstdint>
#include <string>

#include "demo/hmstat/http_post.h"
#include "demo/hmstat/settings.h"

namespace hmstat {

// Loads the companion and starts the worker; true when both are ready (also when they already
// were). Waits at most kStartWaitMs for the worker to report.
bool StartWorker();
constexpr unsigned long kStartWaitMs = 2000;

// Queues one datagram; false when the worker is not running or kMaxQueued jobs are waiting.
bool QueueDatagram(const Address& to, std::string payload);
constexpr size_t kMaxQueued = 256;

// Sends a report and waits for its outcome at most kPostWaitMs (see http_post.h for the results).
// After a caller has given up waiting, later posts return kPostTimedOut at once until the worker
// is free again, so a run of reports with the network gone costs one wait, not one each.
int Post(PostRequest request);

// Waits at most `budgetMs` for queued and running work, then drops what is left, cancels a running
// post, ends the worker and unloads the companion. The end of the worker is waited for up to 1 s
// more (it takes microseconds, or one 50 ms cancel poll of a post; the rest is room for a busy
// machine), or 100 ms when a caller has already given up on the running job; a worker still inside
// a name lookup then (network gone) is left to finish it and end by itself.
void CloseWorker(uint32_t budgetMs);

}  // namespace hmstat
