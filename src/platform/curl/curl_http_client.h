#pragma once

// The HTTP client over libcurl. Requests go to the URL itself (its scheme, host and port, TLS for
// https with the certificate verified against the system's trusted authorities), through the
// proxies named by the environment (http_proxy, https_proxy, no_proxy), with the user agent
// "My Session", at most 10 redirects and only to http or https. Not safe for concurrent use: one
// client per thread.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/http_client.h"

class CurlHttpClient final : public HttpClient {
  public:
    // Every transfer runs under `limits`; the program uses kDownloadLimits, tests smaller ones.
    explicit CurlHttpClient(const HttpLimits& limits = kDownloadLimits);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    Status Get(const std::string& url, HttpResponseReceiver& receiver) override;

    // From now on a transfer ends with kHttpAbandoned within about a second once `cancelled`
    // says true (the run is being stopped).
    void set_cancelled(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

  private:
    struct EasyHandleDeleter {
        void operator()(void* handle) const;
    };

    HttpLimits limits_;
    std::function<bool()> cancelled_;
    // Kept from one request to the next so that a page's many resources from one server share
    // its connections. Null when libcurl could not make one; every Get then fails.
    std::unique_ptr<void, EasyHandleDeleter> easy_;
};
