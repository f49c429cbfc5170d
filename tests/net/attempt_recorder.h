// Records every attempt the HTTP client makes, and answers it from a queue of result codes or
// passes it on to libcurl, while alive.
#pragma once

#include <curl/curl.h>

#include <deque>
#include <string>
#include <vector>

#include "net/http_perform.h"

namespace ravlo::test {

struct RecordedAttempt {
    std::string url;
    std::string body;
    int number = 0;
    bool fallbackDns = false;
    CURLcode dnsOptionResult = CURLE_OK;
};

class AttemptRecorder {
public:
    // `answers`: the codes the attempts get, in order; once they are used up (or when empty) an
    // attempt goes to libcurl.
    explicit AttemptRecorder(std::deque<CURLcode> answers = {});
    ~AttemptRecorder();
    AttemptRecorder(const AttemptRecorder&) = delete;
    AttemptRecorder& operator=(const AttemptRecorder&) = delete;

    const std::vector<RecordedAttempt>& Attempts() const;
};

}  // namespace ravlo::test
