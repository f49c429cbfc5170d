// udp_hm.dll: the statistics library's companion that does the socket work for event datagrams.
// hmstat.dll loads it by full path from its own folder and calls it from its worker thread only.
//
//   int udp_hm_startup()                        Winsock 2.2 started: 1, else 0
//   int udp_hm_send(host, port, data, length)   one datagram to host:port (name or address,
//                                                IPv4 or IPv6; every address of the name is tried
//                                                until one send succeeds): bytes sent, or
//                                                -1 bad arguments, -2 name not resolved, -3 not sent
//   int udp_hm_cleanup()                        ends what udp_hm_startup started: 1
// All exports are stdcall under their plain names.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxDatagram = 65507;  // the largest UDP payload over IPv4
constexpr size_t kMaxHost = 253;

struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first) freeaddrinfo(first);
    }
};

struct Socket {
    SOCKET s;
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall udp_hm_startup(void) {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
}

__declspec(dllexport) int __stdcall udp_hm_send(const char* host, int port, const char* data, int length) {
    if (!host || !data || port < 1 || port > 65535 || length < 0 || length > kMaxDatagram) return -1;
    const size_t hostLength = strnlen(host, kMaxHost + 1);
    if (hostLength == 0 || hostLength > kMaxHost) return -1;
    char service[8];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    AddressList addresses;
    if (getaddrinfo(host, service, &hints, &addresses.first) != 0 || !addresses.first) return -2;
    for (const addrinfo* a = addresses.first; a; a = a->ai_next) {
        Socket socket{::socket(a->ai_family, a->ai_socktype, a->ai_protocol)};
        if (socket.s == INVALID_SOCKET) continue;
        const int sent = sendto(socket.s, data, length, 0, a->ai_addr, static_cast<int>(a->ai_addrlen));
        if (sent == length) return sent;
    }
    return -3;
}

__declspec(dllexport) int __stdcall udp_hm_cleanup(void) {
    WSACleanup();
    return 1;
}

}  // extern "C"
