/*
 * Formats errors for logs: with_reason appends the system's text for an errno value, and
 * trace_text renders the program's own Error types with their kind and raise site, naming other
 * standard exceptions by a fixed kind.
 */
#include "platform/errors.hpp"

#include <filesystem>
#include <new>
#include <system_error>
#include <typeinfo>

namespace brushcast {

namespace {

std::string_view foreign_kind(const std::exception& error) {
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
        return "FileSystemError";
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "MemoryError";
    }
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) {
        return "OutOfRange";
    }
    if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
        return "InvalidArgument";
    }
    // Any other exception, a std::logic_error included, is labelled RuntimeError.
    return "RuntimeError";
}

} // namespace

std::string with_reason(std::string_view what, int error_number) {
    // An errno of 0 gets fixed text, as no reason was recorded.
    const std::string reason = error_number != 0 ? std::generic_category().message(error_number)
                                                 : std::string("the system gave no reason");
    return std::string(what) + ": " + reason;
}

std::string trace_text(const std::exception& error) {
    std::string text;
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        const auto& where = own->where();
        text.append(own->kind()).append(": ").append(own->what());
        std::string_view file = where.file_name();
        // Only the file's name is kept: "src/platform/paths.cpp" becomes "paths.cpp", with either
        // slash as the separator.
        if (const auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
            file.remove_prefix(slash + 1);
        }
        text.append("\n  raised at ").append(file).append(":");
        text.append(std::to_string(where.line())).append(" in ").append(where.function_name());
        return text;
    }
    text.append(foreign_kind(error)).append(": ").append(error.what());
    return text;
}

} // namespace brushcast
