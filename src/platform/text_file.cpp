/*
 * Writes a generated text file through an ofstream opened in truncating text mode. The
 * constructor, each write and close check the stream and throw Error naming the path with errno's
 * reason.
 */
#include "platform/text_file.hpp"

#include "platform/errors.hpp"
#include "platform/paths.hpp"

#include <cerrno>

namespace brushcast {

// Text mode turns "\n" into the platform's line end.
TextFile::TextFile(std::filesystem::path path)
    : path_(std::move(path)), out_(path_, std::ios::out | std::ios::trunc) {
    if (!out_) {
        throw Error(with_reason("Could not create " + to_native(path_), errno));
    }
}

void TextFile::write(std::string_view text) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out_) {
        throw Error(with_reason("Could not write " + to_native(path_), errno));
    }
}

void TextFile::close() {
    // Closing flushes buffered text, so a failed write may only show up here.
    out_.close();
    if (!out_) {
        throw Error(with_reason("Could not write " + to_native(path_), errno));
    }
}

} // namespace brushcast
