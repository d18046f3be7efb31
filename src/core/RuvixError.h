#pragma once
// Errors that carry the one message the user sees.

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

class RuvixError : public std::runtime_error {
public:
    explicit RuvixError(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system error whose message is exactly the one given (the
// standard class would append the description a second time).
class OsError : public std::system_error {
public:
    OsError(int err, std::string message)
        : std::system_error(err, std::generic_category()), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// An operating-system error about one path: the message starts with the error
// number and names the file, e.g. "[Errno 2] No such file or directory: 'a.avi'".
OsError osError(int err, const std::string& path);

// The "first detail" of a caught error, as it goes into a log line or a dialog:
// our own message, or for an operating-system error its number and description.
std::string firstDetail(const std::exception& e);
