#include "viewer/serve_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

ViewerReply RawGet(std::uint16_t port, const std::string& target) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    beast::error_code error;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, error);
    // A refused connection returns a default ViewerReply, whose status is 0.
    if (error) return {};
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    // Without keep-alive the server closes the connection once it has answered, and the single
    // read takes the whole response.
    request.keep_alive(false);
    http::write(socket, request, error);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!error) http::read(socket, buffer, response, error);
    if (error) return {};
    return ViewerReply{static_cast<int>(response.result_int()),
                       std::string(response[http::field::content_type]),
                       std::string(response["Content-Security-Policy"]),
                       std::string(response["X-Content-Type-Options"]), response.body()};
}

ServeProcess::ServeProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end. Both original descriptors are
    // closed in the child so that only stdout holds the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<std::string> argv = {program, "serve"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers refer into `argv`'s strings, which outlive the posix_spawn call; the list ends
    // with a null pointer, as posix_spawn requires.
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') url_ += c;
    ::close(pipe_fds[0]);
}

ServeProcess::~ServeProcess() { Stop(); }

int ServeProcess::Stop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return Wait();
}

int ServeProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it. Setting pid_ to -1 afterwards makes later
    // Stop or Wait calls return -1 without touching the process.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint16_t ServeProcess::port() const {
    constexpr std::string_view kPrefix = "http://127.0.0.1:";
    if (!url_.starts_with(kPrefix)) return 0;
    return static_cast<std::uint16_t>(std::stoi(url_.substr(kPrefix.size())));
}

std::string ServeProcess::home() const {
    const std::size_t slash = url_.find('/', 7);
    return slash == std::string::npos ? std::string() : url_.substr(slash);
}
