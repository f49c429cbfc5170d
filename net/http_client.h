// The installer's HTTP client: one JSON body sent with an HTTP POST over libcurl's easy interface,
// the response collected. Made on the caller's stack for one request; not shared between threads.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Name servers given to libcurl for the second attempt after a name-resolution failure.
extern const char kFallbackDnsServers[];

class CHttpClient {
public:
    // Installs OnDebug: every transfer event is written to the file log.
    bool debug = false;
    // Hands libcurl the fallback name servers before the first attempt; set by Post itself after a
    // name-resolution failure, for the rest of the object's life.
    bool useFallbackDns = false;
    int32_t connectTimeout = 13;  // seconds, connection phase
    int32_t timeout = 15;         // seconds, whole transfer

    // Sends `body` (its bytes up to the first NUL) to `url` and appends the response body to
    // `response`. 0 when the transfer completed, whatever the HTTP status; CURLE_FAILED_INIT when
    // no easy handle could be made; otherwise libcurl's code of the last attempt. A host name that
    // cannot be resolved is tried once more with the fallback name servers. A null `url` or `body`
    // counts as empty text.
    CURLcode Post(const char* url, const char* body, std::string& response);
};

// libcurl write callback: appends the `size` x `nmemb` bytes to the std::string `response`;
// 0 (ending the transfer) when there is none.
size_t OnWriteData(void* ptr, size_t size, size_t nmemb, void* response);

// libcurl debug callback: one file-log line per text, header or data event, holding exactly the
// event's `size` bytes (libcurl's data is not NUL-terminated). TLS data events are not logged.
int OnDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* user);
