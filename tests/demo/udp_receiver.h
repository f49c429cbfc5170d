// A UDP socket of the test itself on 127.0.0.1, for the library's datagrams.
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

namespace ravlo::test {

class UdpReceiver {
public:
    UdpReceiver();  // bound to 127.0.0.1 on a free port
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    int Port() const { return port_; }
    // The next datagram, or "<none>" when none came within `timeoutMs`.
    std::string Receive(int timeoutMs = 2000);

private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
    bool started_ = false;
};

}  // namespace ravlo::test
