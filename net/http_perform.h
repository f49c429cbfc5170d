// The one call of the HTTP client that goes to the network, as a seam: tests observe each attempt
// (its number, whether the fallback name servers were given) or answer it themselves.
#pragma once

#include <curl/curl.h>

namespace ravlo {

struct HttpAttempt {
    const char* url = nullptr;   // as handed to libcurl
    const char* body = nullptr;
    int number = 1;             // 1 for the first attempt of a request, 2 for the retry
    bool fallbackDns = false;   // the fallback name servers were handed to libcurl for it
    CURLcode dnsOptionResult = CURLE_OK;  // libcurl's answer to them (refused without its resolver)
};

using HttpPerform = CURLcode (*)(CURL* handle, const HttpAttempt& attempt);

// Runs one attempt: curl_easy_perform unless a test installed its own.
CURLcode PerformHttp(CURL* handle, const HttpAttempt& attempt);

// Installs `perform` (nullptr: libcurl's own); returns the previous one.
HttpPerform SetHttpPerform(HttpPerform perform);

}  // namespace ravlo
