#pragma once

// Fetches one resource over HTTP or HTTPS: the core's only road to the network. One GET per call,
// redirects followed, every transfer bounded in time and size, so that no server, however hostile
// or broken, can hang the program or fill the disk. Not for the browser connection, which speaks
// to the browser on loopback by other means.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// The bounds of one transfer.
struct HttpLimits {
    // Longest wait for the connection (name lookup, TCP and TLS handshakes included).
    std::chrono::milliseconds connect_timeout;
    // A transfer that moves fewer than `low_speed_bytes_per_second` bytes per second for
    // `low_speed_time` is abandoned; waiting for a response counts as moving nothing.
    std::int64_t low_speed_bytes_per_second;
    std::chrono::seconds low_speed_time;
    // Longest time for the whole transfer, redirects included.
    std::chrono::milliseconds total_time;
    // Most body bytes accepted for one resource (after content decoding).
    std::int64_t max_body_bytes;
};

// The limits of every download the program makes. Tests pass smaller ones to the client.
inline constexpr HttpLimits kDownloadLimits{
    .connect_timeout = std::chrono::seconds(15),
    .low_speed_bytes_per_second = 1,
    .low_speed_time = std::chrono::seconds(30),
    .total_time = std::chrono::seconds(120),
    .max_body_bytes = std::int64_t{256} * 1024 * 1024,
};

// Receives the final response of a GET, after any redirects.
class HttpResponseReceiver {
  public:
    virtual ~HttpResponseReceiver() = default;

    // Called once, with the final response's status code, before any of its body. Returns false
    // to abandon the transfer; the body is then not read.
    virtual bool BeginBody(int status_code) = 0;
    // Called with the next bytes of the body, in order, exactly as they arrived (content coding
    // such as gzip undone). Returns false to abandon the transfer.
    virtual bool AppendBody(std::string_view bytes) = 0;
};

// Told of each response a prefetch has fetched ahead (see HttpClient::Prefetch).
struct HttpPrefetchHooks {
    // Called once for the `index`th URL when its transfer ended: with what Get would have
    // returned and the final response's status code (0 when none came).
    std::function<void(std::size_t index, const Status& status, int status_code)> done;
    // Polled while transfers run: once it says true, transfers not yet ended are abandoned (and
    // the URLs not yet started are not fetched); a later Get of them goes to the network.
    std::function<bool()> stop;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // Sends one GET request for the absolute http or https `url` and hands the final response
    // to `receiver`. Returns Ok when the whole body has been delivered (BeginBody has then been
    // called, and AppendBody for every byte of the body). Otherwise returns a Status with one of
    // the kHttp codes of StatusCode and a text that explains it; `receiver` may have seen part of
    // the response. Never throws.
    virtual Status Get(const std::string& url, HttpResponseReceiver& receiver) = 0;

    // Fetches `urls` ahead, several at a time, under the same limits as Get, so that a later Get
    // of each answers at once with the same outcome, once (a second Get of it goes to the
    // network). Returns when every transfer has ended or `hooks.stop` said to stop. A client that
    // fetches nothing ahead does nothing here: each Get then fetches as it comes.
    virtual void Prefetch(const std::vector<std::string>& /*urls*/,
                          const HttpPrefetchHooks& /*hooks*/) {}
};
