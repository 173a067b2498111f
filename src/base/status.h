#pragma once

// The outcome of a call into the outside world (the browser, a library): success, or a result
// code with the text that explains it. Codes are the project's own (StatusCode), negative on
// failure like the result codes the user-facing texts are built from; a code may come with an
// empty message, and the message routine then makes a text from the code alone.

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

#include "base/status_codes.h"

class OkStatus;

class Status {
  public:
    Status() = default;
    Status(std::int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

    static OkStatus Ok();

    bool ok() const { return code_ == 0; }
    std::int32_t code() const { return code_; }
    const std::string& message() const { return message_; }

  private:
    std::int32_t code_ = 0;
    std::string message_;
};

// What Status::Ok() gives: a type of its own, so that building a Result from it does not compile.
class OkStatus : public Status {};

inline OkStatus Status::Ok() { return {}; }

// A value, or the Status that explains why there is none. A Result built from a Status is a
// failure: an OK status would make a Result that claims a value it does not have, so debug builds
// stop there, as they do when the value of a failure is asked for.
template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}           // NOLINT: a value converts implicitly
    Result(Status failure) : status_(std::move(failure)) {  // NOLINT: so does a failure
        assert(!status_.ok() && "a Result is built from a failure only");
    }
    // Status::Ok() is refused when compiled; any other OK status when run (above).
    Result(OkStatus) = delete;

    bool ok() const { return status_.ok(); }
    const Status& status() const { return status_; }
    const T& value() const& {
        assert(ok() && "the value of a failed Result");
        return value_;
    }
    T&& value() && {
        assert(ok() && "the value of a failed Result");
        return std::move(value_);
    }

  private:
    T value_{};
    Status status_;
};

// The text shown for a failed call: its message, without one trailing line break; when it has
// none, "IDispatch error #N" for the interface-specific codes 0x80040201 to 0x8004FFFF (N being
// the code's low 16 bits less 0x200), else "Unknown error 0x" and the code in hexadecimal.
std::string ResultCodeText(const Status& status);
