#include "net/curl_global.h"

#include <curl/curl.h>

namespace ravlo {

bool EnsureCurlInitialised() {
    // A function-local static is initialised exactly once, other threads waiting meanwhile.
    static const bool initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return initialised;
}

}  // namespace ravlo
