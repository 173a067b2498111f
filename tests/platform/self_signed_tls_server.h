#pragma once

// A TLS server on 127.0.0.1 that presents a certificate for "127.0.0.1" signed by nobody but
// itself, made fresh at construction, and notes how its handshake with the first client ended.
// It answers "ok" over a completed handshake. For tests of certificate checking only.

#include <atomic>
#include <cstdint>
#include <thread>

class SelfSignedTlsServer {
  public:
    enum class Outcome {
        kNoClient,             // no handshake finished before the server stopped
        kCompleted,            // the client accepted the certificate
        kCertificateRejected,  // the client ended the handshake with an "unknown CA" alert
        kOtherFailure,         // the handshake failed for another reason
    };

    // Starts listening; aborts the test program when OpenSSL or the socket cannot be set up.
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits until the first handshake has ended (for at most a few seconds) and tells how.
    Outcome HandshakeOutcome();

  private:
    void Serve();

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    void* context_ = nullptr;  // SSL_CTX, kept out of this header
    std::atomic<bool> stopping_{false};
    std::atomic<Outcome> outcome_{Outcome::kNoClient};
    std::atomic<bool> done_{false};
    std::thread thread_;
};
