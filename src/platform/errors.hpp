#pragma once
// The one error hierarchy of the program. Only the top-level handler turns these into log
// records, messages and exit statuses; everything else just throws.

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brushcast {

// Base of every error the program raises itself: carries its text and where it was raised.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message,
                   std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}

    // The kind as shown in a trace ("InvalidFormatException", ...).
    [[nodiscard]] virtual std::string_view kind() const noexcept { return "Error"; }
    [[nodiscard]] const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

#define BRUSHCAST_ERROR_KIND(Name)                                                                 \
    class Name : public Error {                                                                    \
    public:                                                                                        \
        using Error::Error;                                                                        \
        [[nodiscard]] std::string_view kind() const noexcept override { return #Name; }            \
    }

// Input files of a type the driver cannot handle.
BRUSHCAST_ERROR_KIND(InvalidFileException);
// A binary file or package whose magic or contents are wrong.
BRUSHCAST_ERROR_KIND(InvalidFormatException);
// Fewer than four bytes left for a 4-byte string length.
BRUSHCAST_ERROR_KIND(EndOfFileException);
// A texture image missing from the output directory: ends the run normally.
BRUSHCAST_ERROR_KIND(MissingTextureException);
// Division by zero in the geometry (normalising a zero vector, dividing by 0).
BRUSHCAST_ERROR_KIND(DivisionByZeroError);
// A file that should exist does not.
BRUSHCAST_ERROR_KIND(FileNotFoundError);
// Malformed input text or fields (bad number, short read, hostile count).
BRUSHCAST_ERROR_KIND(ParseError);
// Errors while the configuration is built (config.ini, command line).
BRUSHCAST_ERROR_KIND(ConfigError);

#undef BRUSHCAST_ERROR_KIND

// "{what}: {the system's reason}" for a failure that left its reason in errno (file streams,
// the C library): read errno right after the failure, before anything else can change it.
[[nodiscard]] std::string with_reason(std::string_view what, int error_number);

// "{kind}: {text}\n  raised at {file}:{line} in {function}" for any exception; used by
// records logged with trace.
[[nodiscard]] std::string trace_text(const std::exception& error);

} // namespace brushcast
