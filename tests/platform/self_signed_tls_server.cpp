/*
 * Runs a single-use TLS server on a loopback port, using a key and certificate made and
 * self-signed at start-up, and reports how a client's handshake with it ended. The constructor
 * builds the TLS context, binds a port the kernel picks, records it in port_, and starts a thread
 * running Serve. Serve accepts one connection, performs the handshake, answers one HTTP request
 * with a fixed body, and stores an Outcome before setting done_. HandshakeOutcome polls done_ for
 * up to five seconds and returns outcome_ as it stands then. The destructor sets stopping_ so
 * Serve's accept loop can end, then joins the thread.
 */
#include "self_signed_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The poll interval for both the accept loop and HandshakeOutcome; it bounds how long the
// destructor waits for a server that never got a connection.
constexpr int kPollMilliseconds = 20;

// A setup step that fails ends the process, with a message naming that step.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "SelfSignedTlsServer: %s failed\n", what);
    std::abort();
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A server context with a new P-256 key and a certificate for 127.0.0.1 that it signed itself.
SSL_CTX* SelfSignedContext() {
    // The unique_ptrs free the key and certificate on every return path.
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    if (!key) Fail("EVP_EC_gen");
    const std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
    if (!certificate) Fail("X509_new");
    X509* const c = certificate.get();
    // Version field 2 means an X.509 v3 certificate, since the field counts from zero.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    // Valid from one minute ago to one hour ahead, so a small clock difference cannot make it not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, key.get());
    X509_NAME* const name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject makes it self-signed; a client that does not trust it is expected to
    // send an unknown-CA alert.
    X509_set_issuer_name(c, name);
    if (X509_sign(c, key.get(), EVP_sha256()) == 0) Fail("X509_sign");

    SSL_CTX* const context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) Fail("SSL_CTX_new");
    if (SSL_CTX_use_certificate(context, c) != 1 ||
        SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
        Fail("SSL_CTX_use_certificate");
    }
    return context;
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() : context_(SelfSignedContext()) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays zero from the value-initialization, so the kernel picks a free port, and
    // getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("listen");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, after the socket and port_ are set.
    thread_ = std::thread([this] { Serve(); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    stopping_ = true;
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

SelfSignedTlsServer::Outcome SelfSignedTlsServer::HandshakeOutcome() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
    return outcome_;
}

void SelfSignedTlsServer::Serve() {
    int fd = -1;
    // A failed accept4 leaves fd negative, so the loop keeps polling until a connection arrives or
    // stopping_ is set.
    while (fd < 0 && !stopping_) {
        pollfd entry{listen_fd_, POLLIN, 0};
        if (::poll(&entry, 1, kPollMilliseconds) > 0) {
            fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        }
    }
    if (fd < 0) return;
    // A client that stops answering must not keep the server from stopping.
    const timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(static_cast<SSL_CTX*>(context_)));
    if (!ssl) Fail("SSL_new");
    SSL_set_fd(ssl.get(), fd);
    // Empties OpenSSL's error queue so that the reason read below comes from this handshake only.
    ERR_clear_error();
    if (SSL_accept(ssl.get()) == 1) {
        char request[4096];
        if (SSL_read(ssl.get(), request, sizeof request) > 0) {
            static const char kResponse[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            SSL_write(ssl.get(), kResponse, sizeof kResponse - 1);
            outcome_ = Outcome::kCompleted;
        }
    }
    if (outcome_ != Outcome::kCompleted) {
        const unsigned long error = ERR_peek_last_error();
        // Only an unknown-CA alert counts as a rejected certificate. Any other failure, including
        // a handshake followed by no readable request, is kOtherFailure.
        outcome_ = ERR_GET_REASON(error) == SSL_R_TLSV1_ALERT_UNKNOWN_CA
                       ? Outcome::kCertificateRejected
                       : Outcome::kOtherFailure;
    }
    ERR_clear_error();
    SSL_shutdown(ssl.get());
    ::close(fd);
    // Set last, once outcome_ has its final value.
    done_ = true;
}
