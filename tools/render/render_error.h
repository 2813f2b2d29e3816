// The failures tarncomp-render reports to its user.
//
// Every check that stops the program throws one of these with a message
// that names what was wrong (the file, the parameter, the value); main()
// prints it as one line on stderr and exits with the matching code. No
// output file is left behind: files are written under temporary names and
// only renamed into place once everything has succeeded.
#pragma once

#include <stdexcept>
#include <string>

namespace render {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file, the plug-in or a setting was wrong
constexpr int kExitUsage = 2;    // the command line itself was wrong

// Quotes a file name, key or value from the command line for a message:
// between single quotes, cut to its first kMaxQuotedBytes bytes (with "..."
// after it) so that one absurd argument cannot turn the one error line into
// a screenful.
constexpr size_t kMaxQuotedBytes = 240;
std::string quoted(const std::string& text);

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& message, int exitCode = kExitFailure)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// A malformed command line (unknown option, missing argument, bad number).
class UsageError : public RenderError {
public:
    explicit UsageError(const std::string& message) : RenderError(message, kExitUsage) {}
};

}  // namespace render
