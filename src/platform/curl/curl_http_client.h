#pragma once

// The HTTP client over libcurl. Requests go to the URL itself (its scheme, host and port, TLS for
// https with the certificate verified against the system's trusted authorities), through the
// proxies named by the environment (http_proxy, https_proxy, no_proxy), with the user agent
// "My Session", at most 10 redirects and only to http or https. A prefetch runs its transfers
// side by side on the calling thread (libcurl's multi interface), at most kMaxHostConnections to
// one host and kMaxConnections in all, as browsers do. Not safe for concurrent use: one client
// per thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/http_client.h"

class CurlHttpClient final : public HttpClient {
  public:
    // Every transfer runs under `limits`; the program uses kDownloadLimits, tests smaller ones.
    explicit CurlHttpClient(const HttpLimits& limits = kDownloadLimits);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // The most transfers a prefetch runs at once to one host (scheme, host and port), and in all.
    static constexpr int kMaxHostConnections = 6;
    static constexpr int kMaxConnections = 16;
    // The bodies fetched ahead held in memory at once, together; the rest wait in unnamed
    // temporary files, so that a page of many large pictures does not fill the memory.
    static constexpr std::size_t kPrefetchMemoryBytes = std::size_t{16} << 20;

    // Answers from a prefetched response of `url` when there is one (and forgets it), else
    // fetches it now.
    Status Get(const std::string& url, HttpResponseReceiver& receiver) override;
    void Prefetch(const std::vector<std::string>& urls, const HttpPrefetchHooks& hooks) override;

    // Makes Prefetch fetch nothing ahead: every Get then fetches one resource at a time.
    void set_serial(bool serial) { serial_ = serial; }

    // From now on a transfer ends with kHttpAbandoned within about a second once `cancelled`
    // says true (the run is being stopped).
    void set_cancelled(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

    // The bytes of the bodies fetched ahead, not yet asked for, that are held in memory.
    std::size_t prefetched_bytes_in_memory() const { return prefetched_in_memory_; }

    // A response fetched ahead, kept until its Get (defined in the .cpp).
    class Prefetched;

  private:
    struct EasyHandleDeleter {
        void operator()(void* handle) const;
    };

    HttpLimits limits_;
    std::function<bool()> cancelled_;
    // Kept from one request to the next so that a page's many resources from one server share
    // its connections. Null when libcurl could not make one; every Get then fails.
    std::unique_ptr<void, EasyHandleDeleter> easy_;
    bool serial_ = false;
    // Declared before the responses, which give their bytes back to it as they go.
    std::size_t prefetched_in_memory_ = 0;
    std::unordered_map<std::string, std::unique_ptr<Prefetched>> prefetched_;
};
