#include "demo/hmstat/http_post.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <curl/curl.h>

#include <memory>
#include <vector>

namespace hmstat {
namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
    void operator()(char* p) const { curl_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, CurlDeleter>;
struct MultiDeleter {  // CURLM and CURL are the same type to C++
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

class SList {
public:
    bool Append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
        if (!grown) return false;
        list_.release();
        list_.reset(grown);
        return true;
    }
    curl_slist* get() const { return list_.get(); }

private:
    Owned<curl_slist> list_;
};

bool IsAddressLiteral(const std::string& host) {
    if (!host.empty() && host.front() == '[') return true;  // IPv6, as libcurl writes it
    in_addr v4;
    return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// "host:port:addr,addr" for CURLOPT_RESOLVE; empty when the name does not resolve. A literal
// address needs no entry (libcurl converts it without a lookup): "-" stands for that.
std::string ResolveEntry(const std::string& host, long port) {
    if (IsAddressLiteral(host)) return "-";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0 || !raw) return {};
    Owned<addrinfo> first(raw);
    std::string addresses;
    for (const addrinfo* a = first.get(); a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* where = a->ai_family == AF_INET6
                                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
                                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            !inet_ntop(a->ai_family, const_cast<void*>(where), text, sizeof text))
            continue;
        if (!addresses.empty()) addresses += ',';
        addresses += a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
    }
    if (addresses.empty()) return {};
    return host + ":" + std::to_string(port) + ":" + addresses;
}

struct Target {
    std::string host;
    long port = 0;
};

// The URL's host and port; false unless it is a well-formed http or https URL.
bool ParseUrl(const std::string& url, Target& target) {
    Owned<CURLU> parts(curl_url());
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* raw = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
    Owned<char> scheme(raw);
    const std::string s = scheme.get();
    if (s != "http" && s != "https") return false;
    if (curl_url_get(parts.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
    Owned<char> host(raw);
    if (curl_url_get(parts.get(), CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK) return false;
    Owned<char> port(raw);
    target.host = host.get();
    target.port = std::strtol(port.get(), nullptr, 10);
    return !target.host.empty() && target.port > 0;
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// How often a running transfer looks at its cancel flag.
constexpr int kCancelPollMs = 50;

constexpr int kTransferDone = 0;

// Runs the transfer with libcurl's multi interface, so that a cancel is seen within kCancelPollMs
// wherever the transfer is (an easy transfer may sit in a wait of up to a second). kTransferDone,
// or the post's result when it ended otherwise.
int Perform(CURL* easy, const std::atomic<bool>& cancel) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return kPostNetwork;
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), easy};
    int running = 1;
    while (running) {
        if (cancel.load()) return kPostDropped;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return kPostNetwork;
        if (running && curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr) != CURLM_OK) return kPostNetwork;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE) return message->data.result == CURLE_OK ? kTransferDone : kPostNetwork;
    return kPostNetwork;
}

}  // namespace

bool StartHttp() { return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; }
void StopHttp() { curl_global_cleanup(); }

int PostReport(const PostRequest& request, const std::atomic<bool>& cancel) {
    Target target;
    if (!ParseUrl(request.url, target)) return kPostBadArguments;

    // Through a proxy only the proxy's name is looked up here; the proxy looks up the URL's.
    SList resolved;
    std::string proxy;  // empty: no proxy, also none from the environment
    const Target lookup = request.proxy.IsSet() ? Target{request.proxy.host, request.proxy.port} : target;
    if (request.proxy.IsSet()) proxy = "http://" + request.proxy.host + ":" + std::to_string(request.proxy.port);
    const std::string entry = ResolveEntry(lookup.host, lookup.port);
    if (entry.empty()) return kPostNetwork;
    if (entry != "-" && !resolved.Append(entry)) return kPostNetwork;
    if (cancel.load()) return kPostDropped;

    SList headers;
    if (!headers.Append("Content-Type: application/json") || !headers.Append("Expect:")) return kPostNetwork;
    Owned<CURL> curl(curl_easy_init());
    if (!curl) return kPostNetwork;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is not an acceptance
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.json.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "hmstat/1.0");
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolved.get());
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DiscardBody);
    const int performed = Perform(c, cancel);
    if (performed != kTransferDone) return performed;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299) return kPostAccepted;
    return status > 0 ? static_cast<int>(status) : kPostNetwork;
}

}  // namespace hmstat
