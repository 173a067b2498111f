#include "platform/curl/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

// What a transfer that libcurl ended with `code` comes to, as Get reports it. Detaches the error
// buffer, which lives on the caller's stack.
Status TransferStatus(CURLcode code, Transfer& transfer, CURL* curl, const char* error_buffer) {
    // A body of no bytes never reaches the write callback.
    const bool refused = code == CURLE_OK && !transfer.Begin();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (refused) return Status(kHttpAbandoned, "the response was refused");
    if (code == CURLE_OK) return Status::Ok();

    std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    if (transfer.too_large) message = "the body is longer than the size limit";
    if (code == CURLE_ABORTED_BY_CALLBACK) message = "the run was interrupted";
    return Status(ErrorCodeFor(code, transfer, curl), std::move(message));
}

// The scheme, host and port of `url`: the transfers a prefetch counts per server.
std::string ServerOf(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    return url.substr(0, std::min(url.find_first_of("/?#", host_start), url.size()));
}

// Bodies up to this size are kept in memory while the client's whole allows; a longer one goes
// to an unnamed temporary file.
constexpr std::size_t kBodyInMemoryBytes = std::size_t{1} << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The final response of a transfer fetched ahead, received whole, to be handed to the receiver of
// the Get that asks for it.
class CurlHttpClient::Prefetched final : public HttpResponseReceiver {
  public:
    // `in_memory` counts the bytes that all of the client's responses hold in memory.
    explicit Prefetched(std::size_t& in_memory) : in_memory_(in_memory) {}
    ~Prefetched() override { in_memory_ -= memory_.size(); }
    Prefetched(const Prefetched&) = delete;
    Prefetched& operator=(const Prefetched&) = delete;

    bool BeginBody(int status_code) override {
        status_code_ = status_code;
        begun_ = true;
        return true;
    }
    bool AppendBody(std::string_view bytes) override {
        if (!spill_ && memory_.size() + bytes.size() <= kBodyInMemoryBytes &&
            in_memory_ + bytes.size() <= kPrefetchMemoryBytes) {
            memory_.append(bytes);
            in_memory_ += bytes.size();
            return true;
        }
        if (!spill_) {
            spill_.reset(std::tmpfile());
            if (!spill_ || !Write(memory_)) return false;
            in_memory_ -= memory_.size();
            std::string().swap(memory_);
        }
        return Write(bytes);
    }

    void set_status(Status status) { status_ = std::move(status); }
    int status_code() const { return status_code_; }
    const Status& status() const { return status_; }

    // Hands the response to `receiver` as a live transfer would, and returns what Get returns.
    Status Replay(HttpResponseReceiver& receiver) {
        const Status refused(kHttpAbandoned, "the response was refused");
        if (!begun_) return status_;
        if (!receiver.BeginBody(status_code_)) return refused;
        if (!spill_) {
            if (!memory_.empty() && !receiver.AppendBody(memory_)) return refused;
            return status_;
        }
        std::rewind(spill_.get());
        std::string chunk(std::size_t{64} * 1024, '\0');
        while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), spill_.get())) {
            if (!receiver.AppendBody(std::string_view(chunk.data(), got))) return refused;
        }
        if (std::ferror(spill_.get())) {
            return Status(kHttpTransferFailed, "the response fetched ahead could not be read");
        }
        return status_;
    }

  private:
    bool Write(std::string_view bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), spill_.get()) == bytes.size();
    }

    std::size_t& in_memory_;
    int status_code_ = 0;
    bool begun_ = false;
    std::string memory_;
    std::unique_ptr<std::FILE, FileCloser> spill_;
    Status status_ = Status::Ok();
};

namespace {

struct MultiHandleDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

void CurlHttpClient::EasyHandleDeleter::operator()(void* handle) const {
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

CurlHttpClient::CurlHttpClient(const HttpLimits& limits)
    : limits_(limits), easy_(GlobalInitDone() ? curl_easy_init() : nullptr) {}

CurlHttpClient::~CurlHttpClient() = default;

Status CurlHttpClient::Get(const std::string& url, HttpResponseReceiver& receiver) {
    if (const auto ahead = prefetched_.find(url); ahead != prefetched_.end()) {
        const std::unique_ptr<Prefetched> response = std::move(ahead->second);
        prefetched_.erase(ahead);
        return response->Replay(receiver);
    }
    if (!easy_) return Status(kHttpTransferFailed, "libcurl could not be set up");
    CURL* const curl = static_cast<CURL*>(easy_.get());
    // Forget the previous request's options; its open connections stay for reuse.
    curl_easy_reset(curl);

    const std::string request_url = EscapeUnsafeBytes(url);
    Transfer transfer{curl, receiver, limits_.max_body_bytes, cancelled_};
    char error_buffer[CURL_ERROR_SIZE] = "";
    CURLcode code = SetOptions(curl, limits_, request_url, transfer, error_buffer);
    if (code == CURLE_OK) code = curl_easy_perform(curl);
    return TransferStatus(code, transfer, curl, error_buffer);
}

void CurlHttpClient::Prefetch(const std::vector<std::string>& urls,
                              const HttpPrefetchHooks& hooks) {
    if (serial_ || urls.empty() || !GlobalInitDone()) return;
    const std::unique_ptr<CURLM, MultiHandleDeleter> multi(curl_multi_init());
    if (!multi) return;
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(kMaxHostConnections));
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                      static_cast<long>(kMaxConnections));
    const std::function<bool()> stopped = [this, &hooks] {
        return (cancelled_ && cancelled_()) || (hooks.stop && hooks.stop());
    };

    // One transfer under way. Its limits count from when it starts, not from when it was
    // queued: a resource waiting for a free connection is not charged for the wait.
    struct Running {
        std::size_t index;
        std::string server;
        std::unique_ptr<CURL, EasyDeleter> easy;
        std::string request_url;
        std::unique_ptr<Prefetched> response;
        std::unique_ptr<Transfer> transfer;
        char error_buffer[CURL_ERROR_SIZE] = "";
    };
    std::unordered_map<CURL*, std::unique_ptr<Running>> running;
    std::unordered_map<std::string, int> per_server;
    // The URLs still to start, per server in document order, and the servers that have some.
    std::unordered_map<std::string, std::deque<std::size_t>> waiting;
    std::vector<std::string> servers;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (prefetched_.contains(urls[i])) continue;
        std::string server = ServerOf(urls[i]);
        const auto [queue, fresh] = waiting.try_emplace(server);
        queue->second.push_back(i);
        if (fresh) servers.push_back(std::move(server));
    }
    const auto finish = [&](Running& run, Status status) {
        if (--per_server[run.server] == 0) per_server.erase(run.server);
        // Cut off by a stop: no answer is kept, and a later Get fetches it itself.
        if (status.code() == kHttpAbandoned && stopped()) return;
        const int status_code = run.response->status_code();
        run.response->set_status(status);
        prefetched_[urls[run.index]] = std::move(run.response);
        if (hooks.done) hooks.done(run.index, status, status_code);
    };
    const auto start = [&](std::size_t index, const std::string& server) {
        auto run = std::make_unique<Running>();
        run->index = index;
        run->server = server;
        run->easy.reset(curl_easy_init());
        run->request_url = EscapeUnsafeBytes(urls[index]);
        run->response = std::make_unique<Prefetched>(prefetched_in_memory_);
        ++per_server[run->server];
        if (!run->easy) {
            finish(*run, Status(kHttpTransferFailed, "libcurl could not be set up"));
            return;
        }
        run->transfer.reset(
            new Transfer{run->easy.get(), *run->response, limits_.max_body_bytes, stopped});
        CURL* const easy = run->easy.get();
        CURLcode code =
            SetOptions(easy, limits_, run->request_url, *run->transfer, run->error_buffer);
        if (code != CURLE_OK || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
            if (code == CURLE_OK) code = CURLE_FAILED_INIT;
            finish(*run, TransferStatus(code, *run->transfer, easy, run->error_buffer));
            return;
        }
        running.emplace(easy, std::move(run));
    };
    // Starts waiting transfers while their server and the whole have room: the work is the
    // number of servers waiting, not of URLs.
    const auto start_more = [&] {
        for (const std::string& server : servers) {
            std::deque<std::size_t>& queue = waiting[server];
            while (!queue.empty() && running.size() < static_cast<std::size_t>(kMaxConnections) &&
                   per_server[server] < kMaxHostConnections) {
                const std::size_t index = queue.front();
                queue.pop_front();
                // A URL named twice in the list is fetched once.
                if (!prefetched_.contains(urls[index])) start(index, server);
            }
        }
        std::erase_if(servers, [&](const std::string& server) { return waiting[server].empty(); });
    };

    start_more();
    while (!running.empty()) {
        if (stopped()) break;
        int still_running = 0;
        if (curl_multi_perform(multi.get(), &still_running) != CURLM_OK) break;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* const easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi.get(), easy);
            const auto found = running.find(easy);
            if (found == running.end()) continue;
            const std::unique_ptr<Running> run = std::move(found->second);
            running.erase(found);
            finish(*run, TransferStatus(code, *run->transfer, easy, run->error_buffer));
        }
        start_more();
        if (!running.empty()) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    // Transfers cut off by a stop keep no answer: a later Get fetches them itself.
    for (auto& [easy, run] : running) {
        curl_multi_remove_handle(multi.get(), easy);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    }
}
