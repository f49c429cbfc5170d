#include "tests/demo/udp_receiver.h"

#include <ws2tcpip.h>

namespace ravlo::test {

UdpReceiver::UdpReceiver() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket_ == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
}

UdpReceiver::~UdpReceiver() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
}

std::string UdpReceiver::Receive(int timeoutMs) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket_, &ready);
    // For example, 2500 ms gives 2 s and 500000 µs.
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(0, &ready, nullptr, nullptr, &wait) != 1) return "<none>";
    char buffer[2048];
    const int received = recv(socket_, buffer, sizeof buffer, 0);
    return received < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(received));
}

}  // namespace ravlo::test
