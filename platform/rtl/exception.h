#pragma once
// Base exception types of the run-time layer: every failure the programs show
// as an error message derives from Exception; data-set and engine failures
// derive from EDatabaseError; a text or number that does not convert raises
// EConvertError; fixed-point arithmetic that leaves its range raises
// EOverflow, a division by zero EZeroDivide.
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    Exception() = default;
    explicit Exception(std::string message) : message_(std::move(message)) {}
    ~Exception() override = default;

    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// The silent exception: it unwinds an operation the user called off (an
// error handler answering "abort"); the program's handler shows nothing.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EOverflow : public EMathError {
public:
    using EMathError::EMathError;
};

class EZeroDivide : public EMathError {
public:
    using EMathError::EMathError;
};

}  // namespace rtl
