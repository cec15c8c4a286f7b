#pragma once
// The config.ini document: "[section]" headers, "key = value" or "key: value" entries, a
// "default" section that every other section inherits, values continued on deeper-indented
// lines, "#" and ";" comment lines, and "%(key)s" references expanded when a value is read.
// Values are checked as booleans or numbers only when a rule reads them, so a bad value in a
// key that the command line overrides does no harm.

#include "platform/errors.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast {

// A key given twice in one section (a wad list continued without indentation reads as one
// key per line, which is the usual cause; the configuration explains that).
class DuplicateKeyError : public ConfigError {
public:
    using ConfigError::ConfigError;
    [[nodiscard]] std::string_view kind() const noexcept override { return "DuplicateKeyError"; }
};

class IniDocument {
public:
    static constexpr std::string_view DEFAULT_SECTION = "default";

    // A document with only the empty default section.
    IniDocument();

    // Reads config.ini text (CR LF, CR and LF all end a line). Throws ConfigError for a syntax
    // error or a repeated section, DuplicateKeyError for a key repeated in one section;
    // `source` names the file in the messages.
    [[nodiscard]] static IniDocument parse(std::string_view text, std::string_view source);

    // Adds an empty section; ConfigError when it exists already.
    void add_section(std::string_view name);
    // Sets a key (stored lower-cased) of an existing section, in place when present.
    void set(std::string_view section, std::string_view key, std::string value);

    // "default" always exists.
    [[nodiscard]] bool has_section(std::string_view name) const;
    // The names of the sections, "default" first, then in file order.
    [[nodiscard]] std::vector<std::string> section_names() const;

    // The value of a key as seen from the section (its own keys, then those of "default"),
    // with its references expanded; nullopt when neither has the key. ConfigError for a
    // missing section or a bad "%" reference.
    [[nodiscard]] std::optional<std::string> get(std::string_view section,
                                                 std::string_view key) const;
    // As get, then read as "1/yes/true/on" or "0/no/false/off" in any case.
    [[nodiscard]] std::optional<bool> get_boolean(std::string_view section,
                                                  std::string_view key) const;
    [[nodiscard]] std::optional<long long> get_integer(std::string_view section,
                                                       std::string_view key) const;
    [[nodiscard]] std::optional<double> get_real(std::string_view section,
                                                 std::string_view key) const;

    // The document as config.ini text with "\n" line ends: each section (the default one
    // first, when it has keys) as its header, "key = value" lines (continued values on
    // tab-indented lines) and an empty line.
    [[nodiscard]] std::string text() const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    friend class IniParser;

    [[nodiscard]] const Section* find(std::string_view name) const;
    [[nodiscard]] Section* find(std::string_view name);
    [[nodiscard]] const Section& section(std::string_view name) const;
    // Raw value from the section, then from "default" (key already lower-cased).
    [[nodiscard]] const std::string* lookup(const Section& section, std::string_view key) const;
    void interpolate(const Section& section, std::string_view key, std::string_view rest,
                     std::string& out, int depth) const;

    std::vector<Section> sections_; // sections_.front() is "default"
};

} // namespace brushcast
