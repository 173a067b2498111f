#include "platform/curl/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr long kMaxRedirects = 10;
constexpr char kUserAgent[] = "My Session";
constexpr char kAllowedProtocols[] = "http,https";

// libcurl's process-wide set-up, once, before the first handle is made.
bool GlobalInitDone() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return done;
}

// Percent-encodes the bytes of the path, query and fragment that may not stand in a URL as sent
// (blanks, control characters and non-ASCII), as a browser does before it requests a link. The
// scheme and host are left alone: a non-ASCII host name is libcurl's to convert.
std::string EscapeUnsafeBytes(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const std::size_t path_start = std::min(url.find_first_of("/?#", host_start), url.size());
    std::string out = url.substr(0, path_start);
    for (std::size_t i = path_start; i < url.size(); ++i) {
        const auto byte = static_cast<unsigned char>(url[i]);
        if (byte <= 0x20 || byte >= 0x7F) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        } else {
            out += url[i];
        }
    }
    return out;
}

// What one Get has seen, shared with the write callback.
struct Transfer {
    CURL* curl;
    HttpResponseReceiver& receiver;
    std::int64_t max_body_bytes;
    const std::function<bool()>& cancelled;
    std::int64_t received = 0;
    bool begun = false;
    bool abandoned = false;
    bool too_large = false;

    // Tells the receiver the final status, once. False when it wants no body.
    bool Begin() {
        if (begun) return !abandoned;
        begun = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (!receiver.BeginBody(static_cast<int>(status))) abandoned = true;
        return !abandoned;
    }
};

// libcurl's write callback: hands the body on, and ends the transfer at the size limit. libcurl
// passes only the final response's body here, never that of a redirect it follows.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        if (!transfer.Begin()) return CURL_WRITEFUNC_ERROR;
        if (static_cast<std::int64_t>(length) > transfer.max_body_bytes - transfer.received) {
            transfer.too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        transfer.received += static_cast<std::int64_t>(length);
        if (length > 0 && !transfer.receiver.AppendBody(std::string_view(data, length))) {
            transfer.abandoned = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return length;
    } catch (const std::exception&) {
        // Nothing may be thrown through libcurl's C frames.
        transfer.abandoned = true;
        return CURL_WRITEFUNC_ERROR;
    }
}

// libcurl's progress callback, called at least about once a second while a transfer waits: ends
// the transfer when the run is being stopped.
int CheckCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(user);
    return transfer.cancelled && transfer.cancelled() ? 1 : 0;
}

CURLcode SetOptions(CURL* curl, const HttpLimits& limits, const std::string& url,
                    Transfer& transfer, char* error_buffer) {
    const auto milliseconds = [](std::chrono::milliseconds duration) {
        return static_cast<long>(duration.count());
    };
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Ask for compressed bodies and store them decoded: a server may compress even unasked, and
    // the stored file must be the resource itself.
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(limits.connect_timeout));
    set(CURLOPT_TIMEOUT_MS, milliseconds(limits.total_time));
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.low_speed_bytes_per_second));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    // Refuses at once a body whose announced length is over the limit; WriteBody catches the
    // bodies that announce none.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    if (transfer.cancelled) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &CheckCancelled);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    }
    return code;
}

std::int32_t ErrorCodeFor(CURLcode code, const Transfer& transfer, CURL* curl) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kHttpUnsupportedUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return kHttpCannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return kHttpTlsFailed;
        case CURLE_OPERATION_TIMEDOUT: {
            // The same code ends a connection attempt that took too long.
            curl_off_t connected_after = 0;
            curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected_after);
            return connected_after == 0 ? kHttpCannotConnect : kHttpTooSlow;
        }
        case CURLE_FILESIZE_EXCEEDED:
            return kHttpTooLarge;
        case CURLE_TOO_MANY_REDIRECTS:
            return kHttpTooManyRedirects;
        case CURLE_ABORTED_BY_CALLBACK:
            return kHttpAbandoned;
        case CURLE_WRITE_ERROR:
            if (transfer.too_large) return kHttpTooLarge;
            if (transfer.abandoned) return kHttpAbandoned;
            return kHttpTransferFailed;
        default:
            return kHttpTransferFailed;
    }
}

}  // namespace

void CurlHttpClient::EasyHandleDeleter::operator()(void* handle) const {
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

CurlHttpClient::CurlHttpClient(const HttpLimits& limits)
    : limits_(limits), easy_(GlobalInitDone() ? curl_easy_init() : nullptr) {}

CurlHttpClient::~CurlHttpClient() = default;

Status CurlHttpClient::Get(const std::string& url, HttpResponseReceiver& receiver) {
    if (!easy_) return Status(kHttpTransferFailed, "libcurl could not be set up");
    CURL* const curl = static_cast<CURL*>(easy_.get());
    // Forget the previous request's options; its open connections stay for reuse.
    curl_easy_reset(curl);

    const std::string request_url = EscapeUnsafeBytes(url);
    Transfer transfer{curl, receiver, limits_.max_body_bytes, cancelled_};
    char error_buffer[CURL_ERROR_SIZE] = "";
    CURLcode code = SetOptions(curl, limits_, request_url, transfer, error_buffer);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    // A body of no bytes never reaches the write callback.
    if (code == CURLE_OK && !transfer.Begin()) {
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
        return Status(kHttpAbandoned, "the response was refused");
    }
    // The buffer lives on this stack frame; the handle must not keep it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (code == CURLE_OK) return Status::Ok();

    std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    if (transfer.too_large) message = "the body is longer than the size limit";
    if (code == CURLE_ABORTED_BY_CALLBACK) message = "the run was interrupted";
    return Status(ErrorCodeFor(code, transfer, curl), std::move(message));
}
