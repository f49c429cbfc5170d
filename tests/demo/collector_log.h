// What the loopback collector (tests/support/collector.py, started around the suite by
// tests/net/with_collector.py) received, read from its request log.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ravlo::test {

struct CollectorRecord {
    std::string kind;  // "http", "https" or "udp"
    std::string method;
    std::string path;
    std::string body;  // exact bytes
    std::string line;  // the whole log line (headers are checked in it)
};

// The collector's port of `which` ("HTTP", "HTTPS", "UDP", "CLOSED"); 0 when the suite does not
// run beside a collector.
int CollectorPort(const char* which);

std::vector<CollectorRecord> CollectorRecords();

// The records matching `match`, waiting up to `timeout` until at least `count` are there.
std::vector<CollectorRecord> WaitForRecords(const std::function<bool(const CollectorRecord&)>& match, size_t count,
                                            std::chrono::milliseconds timeout);

}  // namespace ravlo::test
