#pragma once

// `kestrune serve` run from tests, and requests sent to it byte for byte as written. For tests
// only.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A response as the tests look at it.
struct ViewerReply {
    int status = 0;
    std::string content_type;
    std::string policy;   // Content-Security-Policy
    std::string nosniff;  // X-Content-Type-Options
    std::string body;
};

// GET `target` from 127.0.0.1:`port`, sent exactly as written (a browser would fold "..");
// status 0 when there is no answer.
ViewerReply RawGet(std::uint16_t port, const std::string& target);

// `program serve ARGUMENTS...` running in the background, its standard output read up to its
// first line (the address); stopped with SIGTERM when the object goes.
class ServeProcess {
  public:
    ServeProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // Stops the program with SIGTERM and waits for it: its exit status, -1 when it did not exit.
    int Stop();
    // Waits for the program to end by itself: its exit status, -1 when it did not exit.
    int Wait();

    pid_t pid() const { return pid_; }
    // The first line of the output: "http://127.0.0.1:PORT/SECRET/".
    const std::string& url() const { return url_; }
    std::uint16_t port() const;
    // "/SECRET/".
    std::string home() const;

  private:
    pid_t pid_ = -1;
    std::string url_;
};
