/*
 * Turns config.ini text into an IniDocument and answers typed reads from it. IniDocument::parse
 * feeds each line, numbered from 1, to an IniParser, which writes sections and entries straight
 * into the document and closes any continued value at the end. Reads go through get: the section
 * is found, the lower-cased key is looked up there and then in "default", and "%(name)s"
 * references are expanded recursively. get_boolean, get_integer and get_real check the text only
 * at that point. text writes the document back in a form that parse reads to the same entries.
 */
#include "app/ini.hpp"

#include "platform/text.hpp"

#include <algorithm>
#include <array>

namespace brushcast {

namespace {

// A value that refers to itself (directly or in a cycle) stops here instead of looping.
constexpr int MAX_INTERPOLATION_DEPTH = 10;

std::string quoted(std::string_view text) {
    std::string out("'");
    return out.append(text).append("'");
}

std::string where_text(std::string_view key, std::string_view section) {
    return "key " + quoted(key) + " in section [" + std::string(section) + "]";
}

// Index of the first non-blank character of a line: its indentation.
std::size_t indentation(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) {
        ++i;
    }
    return i;
}

// The header name of a "[name]" line, from the first "[" to the last "]".
std::optional<std::string_view> header_name(std::string_view line) {
    const auto close = line.rfind(']');
    // A header needs a leading "[" and a last "]" at index 2 or later. "[halflife]" gives close 9
    // and the name "halflife", text after the last "]" is ignored, and "[]" is no header, so it
    // falls to add_entry and fails for lack of a delimiter.
    if (line.empty() || line.front() != '[' || close == std::string_view::npos || close < 2) {
        return std::nullopt;
    }
    return line.substr(1, close - 1);
}

} // namespace

// Reads config.ini line by line; a value's continuation lines collect in `pieces_` until the
// next key, section or the end of the text.
class IniParser {
public:
    IniParser(IniDocument& doc, std::string_view source) : doc_(doc), source_(source) {}

    // Blank and comment lines are handled before indentation is measured, so neither ends a
    // continued value; only a non-blank, non-comment line at or left of the key's indentation
    // does.
    void feed(std::string_view line, std::size_t number) {
        number_ = number;
        const std::string_view value = trim(line);
        if (value.empty()) {
            // An empty line may sit inside a continued value; trailing ones are dropped.
            if (key_ != NONE) {
                pieces_.emplace_back();
            }
            return;
        }
        if (value.front() == '#' || value.front() == ';') {
            return;
        }
        const std::size_t indent = indentation(line);
        // Indentation comes from the untrimmed line. After "wad list = a.wad," at column 0,
        // "\tb.wad" (indent 1) becomes a piece, while "b.wad" at column 0 is read as a new entry
        // and fails for lack of "=".
        if (key_ != NONE && indent > key_indent_) {
            pieces_.emplace_back(value);
            return;
        }
        // The pending value must be completed while section_ and key_ still point at its entry,
        // before a header or entry moves them.
        finish_value();
        key_indent_ = indent;
        if (const auto name = header_name(value)) {
            start_section(*name);
        } else {
            add_entry(value);
        }
    }

    void finish() { finish_value(); }

private:
    [[noreturn]] void fail(const std::string& problem) const {
        throw ConfigError(std::string(source_) + ", line " + std::to_string(number_) + ": " +
                          problem);
    }

    void start_section(std::string_view name) {
        // seen_ also records "default", so a second "[default]" header is rejected even though
        // that section is never pushed.
        if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) {
            fail("section [" + std::string(name) + "] already exists");
        }
        seen_.emplace_back(name);
        if (name != IniDocument::DEFAULT_SECTION) {
            doc_.sections_.push_back({std::string(name), {}});
        }
        // "[default]" reuses index 0, the section the IniDocument constructor created.
        section_ = name == IniDocument::DEFAULT_SECTION ? 0 : doc_.sections_.size() - 1;
    }

    void add_entry(std::string_view line) {
        if (section_ == NONE) {
            fail("no section header before " + quoted(line));
        }
        // The first of either delimiter splits the line, so "a = b:c" gives key "a" and value
        // "b:c".
        const auto delimiter = line.find_first_of("=:");
        if (delimiter == std::string_view::npos) {
            fail("expected 'key = value', got " + quoted(line));
        }
        // feed already trimmed the left side; keys are lower-cased here, in set and in get, so
        // lookups ignore case.
        const std::string key = ascii_lower(trim_right(line.substr(0, delimiter)));
        if (key.empty()) {
            fail("missing key before " + quoted(line.substr(delimiter, 1)));
        }
        auto& target = doc_.sections_[section_];
        for (const auto& entry : target.entries) {
            // Comparison is after lowering, so "Mod" and "mod" in one section clash.
            if (entry.first == key) {
                throw DuplicateKeyError(std::string(source_) + ", line " + std::to_string(number_) +
                                        ": key " + quoted(key) + " already exists in section [" +
                                        target.name + "]");
            }
        }
        target.entries.emplace_back(key, std::string(trim(line.substr(delimiter + 1))));
        // Indices are kept instead of references because sections_ and entries grow, and may
        // reallocate, while parsing goes on.
        key_ = target.entries.size() - 1;
    }

    // Pieces join with "\n": "wad list = a.wad," followed by "\tb.wad" and a blank line becomes
    // "a.wad,\nb.wad\n", and the right trim then drops the trailing blank line.
    void finish_value() {
        if (key_ != NONE) {
            std::string& value = doc_.sections_[section_].entries[key_].second;
            for (const auto& piece : pieces_) {
                value.append("\n").append(piece);
            }
            value.erase(trim_right(value).size());
        }
        pieces_.clear();
        key_ = NONE;
    }

    IniDocument& doc_;
    std::string_view source_;
    std::size_t number_ = 0;
    // Marks "no section yet" and "no value being read"; no real index reaches it.
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    std::size_t section_ = NONE; // index of the section being read
    std::size_t key_ = NONE;     // index of its entry whose value is being read
    std::size_t key_indent_ = 0;
    std::vector<std::string> pieces_;
    std::vector<std::string> seen_;
};

// lookup and text rely on sections_.front() being the default section, which only this constructor
// adds.
IniDocument::IniDocument() {
    sections_.push_back({std::string(DEFAULT_SECTION), {}});
}

IniDocument IniDocument::parse(std::string_view text, std::string_view source) {
    IniDocument doc;
    IniParser parser(doc, source);
    std::size_t number = 0;
    for (const auto line : split_lines(text)) {
        parser.feed(line, ++number);
    }
    parser.finish();
    return doc;
}

void IniDocument::add_section(std::string_view name) {
    if (find(name) != nullptr) {
        throw ConfigError("section [" + std::string(name) + "] already exists");
    }
    sections_.push_back({std::string(name), {}});
}

void IniDocument::set(std::string_view section_name, std::string_view key, std::string value) {
    Section* target = find(section_name);
    if (target == nullptr) {
        throw ConfigError("no section [" + std::string(section_name) + "]");
    }
    const std::string lowered = ascii_lower(key);
    for (auto& entry : target->entries) {
        if (entry.first == lowered) {
            entry.second = std::move(value);
            return;
        }
    }
    target->entries.emplace_back(lowered, std::move(value));
}

bool IniDocument::has_section(std::string_view name) const {
    return find(name) != nullptr;
}

std::vector<std::string> IniDocument::section_names() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        names.push_back(section.name);
    }
    return names;
}

const IniDocument::Section* IniDocument::find(std::string_view name) const {
    for (const auto& candidate : sections_) {
        if (candidate.name == name) {
            return &candidate;
        }
    }
    return nullptr;
}

IniDocument::Section* IniDocument::find(std::string_view name) {
    // Reuses the const search; the object is non-const in this overload, so the result may be
    // written through.
    return const_cast<Section*>(std::as_const(*this).find(name));
}

const IniDocument::Section& IniDocument::section(std::string_view name) const {
    const Section* found = find(name);
    if (found == nullptr) {
        throw ConfigError("no section [" + std::string(name) + "] in config.ini");
    }
    return *found;
}

const std::string* IniDocument::lookup(const Section& from, std::string_view key) const {
    // When `from` is the default section itself, it is searched twice with the same outcome.
    for (const Section* candidate : {&from, &sections_.front()}) {
        for (const auto& entry : candidate->entries) {
            if (entry.first == key) {
                return &entry.second;
            }
        }
    }
    return nullptr;
}

void IniDocument::interpolate(const Section& from, std::string_view key, std::string_view rest,
                              std::string& out, int depth) const {
    // get starts at depth 1 and each reference adds 1, so ten levels resolve. A cycle such as "a =
    // %(b)s" with "b = %(a)s" ends in this error rather than looping.
    if (depth > MAX_INTERPOLATION_DEPTH) {
        throw ConfigError("references nested too deeply in " + where_text(key, from.name));
    }
    while (!rest.empty()) {
        const auto percent = rest.find('%');
        out.append(rest.substr(0, percent));
        if (percent == std::string_view::npos) {
            return;
        }
        rest.remove_prefix(percent);
        // A "%" that ends the text yields '\0' and is reported as a bad reference.
        const char next = rest.size() > 1 ? rest[1] : '\0';
        if (next == '%') {
            out.push_back('%');
            rest.remove_prefix(2);
            continue;
        }
        const auto close = rest.find(')');
        // For "%(steam directory)s/x", close is 17 and rest[18] is 's'; the name spans 2..16.
        // "%()s" fails because close is 2.
        if (next != '(' || close == std::string_view::npos || close < 3 ||
            close + 1 >= rest.size() || rest[close + 1] != 's') {
            throw ConfigError("bad '%' reference " + quoted(rest) + " in " +
                              where_text(key, from.name) +
                              " (use %(name)s for a key, %% for a percent sign)");
        }
        const std::string name = ascii_lower(rest.substr(2, close - 2));
        rest.remove_prefix(close + 2);
        // The lookup starts from `from`, the section being read, not from where the referenced key
        // lives, so its nested references also resolve from `from`. Error messages keep naming the
        // key that was asked for.
        const std::string* value = lookup(from, name);
        if (value == nullptr) {
            throw ConfigError("reference to missing key " + quoted(name) + " in " +
                              where_text(key, from.name));
        }
        interpolate(from, key, *value, out, depth + 1);
    }
}

std::optional<std::string> IniDocument::get(std::string_view section_name,
                                            std::string_view key) const {
    // section throws, so an unknown section is an error, while an unknown key gives nullopt.
    const Section& from = section(section_name);
    const std::string lowered = ascii_lower(key);
    const std::string* raw = lookup(from, lowered);
    if (raw == nullptr) {
        return std::nullopt;
    }
    std::string out;
    interpolate(from, lowered, *raw, out, 1);
    return out;
}

std::optional<bool> IniDocument::get_boolean(std::string_view section_name,
                                             std::string_view key) const {
    const auto value = get(section_name, key);
    if (!value) {
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 4> TRUE_TEXTS{"1", "yes", "true", "on"};
    static constexpr std::array<std::string_view, 4> FALSE_TEXTS{"0", "no", "false", "off"};
    // Values were trimmed when parsed; the whole text must match one word, so "Yes" is true and
    // "y" throws.
    const std::string lowered = ascii_lower(*value);
    if (std::find(TRUE_TEXTS.begin(), TRUE_TEXTS.end(), lowered) != TRUE_TEXTS.end()) {
        return true;
    }
    if (std::find(FALSE_TEXTS.begin(), FALSE_TEXTS.end(), lowered) != FALSE_TEXTS.end()) {
        return false;
    }
    throw ConfigError("not a boolean: " + quoted(*value) + " (" + where_text(key, section_name) +
                      ")");
}

std::optional<long long> IniDocument::get_integer(std::string_view section_name,
                                                  std::string_view key) const {
    const auto value = get(section_name, key);
    if (!value) {
        return std::nullopt;
    }
    try {
        return parse_integer(*value);
    } catch (const ParseError&) {
        throw ConfigError("not an integer: " + quoted(*value) + " (" +
                          where_text(key, section_name) + ")");
    }
}

std::optional<double> IniDocument::get_real(std::string_view section_name,
                                            std::string_view key) const {
    const auto value = get(section_name, key);
    if (!value) {
        return std::nullopt;
    }
    try {
        return parse_double(*value);
    } catch (const ParseError&) {
        throw ConfigError("not a number: " + quoted(*value) + " (" + where_text(key, section_name) +
                          ")");
    }
}

std::string IniDocument::text() const {
    std::string out;
    for (const auto& written : sections_) {
        // A default section without keys is left out; every other section is written even when
        // empty.
        if (written.name == DEFAULT_SECTION && written.entries.empty()) {
            continue;
        }
        out.append("[").append(written.name).append("]\n");
        for (const auto& [key, value] : written.entries) {
            out.append(key).append(" = ");
            // Each "\n" becomes "\n\t", so continuation lines are indented deeper than the key at
            // column 0 and parse reads them back as pieces. An empty inner line becomes a lone
            // tab, which feed trims to an empty piece, keeping the value unchanged.
            for (const char c : value) {
                out.append(c == '\n' ? std::string_view("\n\t") : std::string_view(&c, 1));
            }
            out.append("\n");
        }
        out.append("\n");
    }
    return out;
}

} // namespace brushcast
