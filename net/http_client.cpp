#include "net/http_client.h"

#include <memory>

#include "log/qel_log.h"
#include "log/trace.h"
#include "net/curl_global.h"
#include "net/http_perform.h"

const char kFallbackDnsServers[] = "223.5.5.5,119.29.29.29,114.114.114.114,8.8.8.8,4.4.4.4";

namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

size_t OnWriteData(void* ptr, size_t size, size_t nmemb, void* response) {
    if (response == nullptr) return 0;
    const size_t bytes = size * nmemb;
    static_cast<std::string*>(response)->append(static_cast<const char*>(ptr), bytes);
    return bytes;
}

int OnDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* user) {
    const char* format = nullptr;
    switch (type) {
        case CURLINFO_TEXT: format = "[TEXT] {}"; break;
        case CURLINFO_HEADER_IN: format = "[HEADER_IN] {}"; break;
        case CURLINFO_HEADER_OUT: format = "[HEADER_OUT] {}"; break;
        case CURLINFO_DATA_IN: format = "[DATA_IN] {}"; break;
        case CURLINFO_DATA_OUT: format = "[DATA_OUT] {}"; break;
        default: return 0;  // TLS data
    }
    // Exactly the event's bytes: libcurl's buffer is not NUL-terminated.
    QEL_LOG_INFO(format, std::string(data != nullptr ? data : "", data != nullptr ? size : 0));
    return 0;
}

CURLcode CHttpClient::Post(const char* url, const char* body, std::string& response) {
    // With no body libcurl would read the request from standard input.
    if (body == nullptr) body = "";
    if (url == nullptr) url = "";
    if (!ravlo::EnsureCurlInitialised()) return CURLE_FAILED_INIT;
    // Declared first, freed last: the handle is cleaned up before its header list goes.
    std::unique_ptr<curl_slist, SlistFree> headers;
    const std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (!handle) return CURLE_FAILED_INIT;
    CURL* const h = handle.get();

    for (const char* header : {"Accept: application/json", "Content-Type: application/json", "charsets: utf-8"}) {
        curl_slist* longer = curl_slist_append(headers.get(), header);
        if (longer == nullptr) return CURLE_OUT_OF_MEMORY;  // a request without its headers is not sent
        headers.release();
        headers.reset(longer);
    }

    // The options in a fixed order; their results are not checked (an option this libcurl lacks
    // leaves the transfer as it would be without it).
    if (debug) curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    // The reports go to the maker's own services; their certificates are not checked.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    CURLcode dnsOption = CURLE_OK;
    if (useFallbackDns) dnsOption = curl_easy_setopt(h, CURLOPT_DNS_SERVERS, kFallbackDnsServers);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 7L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnWriteData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout));
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));

    ravlo::HttpAttempt attempt;
    attempt.url = url;
    attempt.body = body;
    attempt.fallbackDns = useFallbackDns;
    attempt.dnsOptionResult = dnsOption;
    CURLcode code = ravlo::PerformHttp(h, attempt);
    // A name that could not be resolved gets one more attempt with the fallback name servers.
    while (code == CURLE_COULDNT_RESOLVE_HOST && !useFallbackDns) {
        useFallbackDns = true;
        QEL_TRACE(L"CHttpClient: host name not resolved, once more with the fallback name servers\r\n");
        attempt.number += 1;
        attempt.fallbackDns = true;
        attempt.dnsOptionResult = curl_easy_setopt(h, CURLOPT_DNS_SERVERS, kFallbackDnsServers);
        code = ravlo::PerformHttp(h, attempt);
    }
    return code;
}
