/*
 * Routes each HTTP attempt through an atomically swapped function pointer that defaults to
 * curl_easy_perform; installing null restores that default.
 */
#include "net/http_perform.h"

#include <atomic>

namespace ravlo {
namespace {

CURLcode PerformWithCurl(CURL* handle, const HttpAttempt&) { return curl_easy_perform(handle); }

std::atomic<HttpPerform> g_perform{&PerformWithCurl};

}  // namespace

CURLcode PerformHttp(CURL* handle, const HttpAttempt& attempt) { return g_perform.load()(handle, attempt); }

HttpPerform SetHttpPerform(HttpPerform perform) {
    return g_perform.exchange(perform ? perform : &PerformWithCurl);
}

}  // namespace ravlo
