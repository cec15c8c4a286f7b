// The compile script of a studio model, read with the model compiler's rules: its tokens,
// its commands run top to bottom, numbers as atof and atoi read them.

#include "studio/qc_reader.hpp"

#include "platform/errors.hpp"
#include "platform/text.hpp"
#include "studio/c_numbers.hpp"
#include "studio/reader_text.hpp"
#include "studio/texture_flags.hpp"

#include <algorithm>
#include <array>
#include <numbers>
#include <optional>
#include <string>

namespace brushcast {
namespace {

// A byte ends a token when it is at most 32 as a signed char: blanks, control bytes and
// every byte from 0x80 on.
[[nodiscard]] constexpr bool separates(char c) noexcept {
    return static_cast<signed char>(c) <= 32;
}

// The compiler's script tokens: a command is a token starting with '$' and the tokens after
// it on the same line. A quoted token keeps its bytes raw (line ends too) and an unclosed
// quote runs to the end of the text.
class QcTokens {
public:
    explicit QcTokens(std::string_view text) : text_(text) {}

    // The next token wherever it is; nothing at the end of the text.
    std::optional<std::string_view> next_anywhere() {
        if (!skip_to_token(true)) {
            return std::nullopt;
        }
        token_line_ = line_;
        return read_token();
    }
    // The next token of the current line; nothing when the line has no more.
    std::optional<std::string_view> next_on_line() {
        if (!skip_to_token(false)) {
            return std::nullopt;
        }
        return read_token();
    }
    void skip_line() {
        while (next_on_line()) {
        }
    }
    // The line on which the last token found by next_anywhere() starts.
    [[nodiscard]] std::size_t token_line() const noexcept { return token_line_; }

private:
    // Skips separators and comments; false at the end of the text, or at the end of the
    // line when `cross_lines` is false (the line end is left for the next command).
    bool skip_to_token(bool cross_lines) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (separates(c)) {
                if (c == '\n') {
                    if (!cross_lines) {
                        return false;
                    }
                    ++line_;
                }
                ++pos_;
            } else if (c == ';' || c == '#' || (c == '/' && text_.substr(pos_, 2) == "//")) {
                pos_ = std::min(text_.find('\n', pos_), text_.size());
            } else {
                return true;
            }
        }
        return false;
    }

    std::string_view read_token() {
        const std::size_t start = pos_;
        if (text_[pos_] == '"') {
            const std::size_t close = std::min(text_.find('"', start + 1), text_.size());
            const std::string_view token = text_.substr(start + 1, close - start - 1);
            line_ += static_cast<std::size_t>(std::count(token.begin(), token.end(), '\n'));
            pos_ = std::min(close + 1, text_.size());
            return token;
        }
        while (pos_ < text_.size() && !separates(text_[pos_]) && text_[pos_] != ';') {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t token_line_ = 1;
};

// What the commands change as the script runs, beside the script itself.
struct QcState {
    QcScript script;
    float scale = 1.0F;
    Float3 origin{};
    float zrotation = static_cast<float>(std::numbers::pi / 2);
    Float3 sequence_origin{}; // the $origin in force at the last $sequence: the next $body's adjust
    bool has_modelname = false;
    bool has_cd = false;
};

// One command line being read: its arguments one by one, errors naming its line.
class QcCommand {
public:
    QcCommand(QcTokens& tokens, std::string_view name, std::string_view source)
        : tokens_(tokens), name_(name), source_(source), line_(tokens.token_line()) {}

    [[nodiscard]] std::string_view name() const noexcept { return name_; }

    std::optional<std::string_view> optional_word() { return tokens_.next_on_line(); }
    std::string_view word(std::string_view what) {
        const auto token = tokens_.next_on_line();
        if (!token) {
            fail(std::string(name_) + " needs " + std::string(what));
        }
        return *token;
    }
    float number(std::string_view what) { return to_float(atof_prefix(word(what)), what); }
    Float3 vector(std::string_view what) {
        Float3 values{};
        for (float& value : values) {
            value = number(what);
        }
        return values;
    }
    float to_float(double value, std::string_view what) {
        const auto result = finite_float(value);
        if (!result) {
            fail(std::string(name_) + ": " + std::string(what) + " out of range of a float");
        }
        return *result;
    }
    // Every token of the line must have been used.
    void finish() {
        if (const auto extra = tokens_.next_on_line()) {
            fail("unexpected " + quoted(*extra) + " after the arguments of " + std::string(name_));
        }
    }
    [[noreturn]] void fail(std::string_view what) const { fail_at_line(source_, line_, what); }

private:
    QcTokens& tokens_;
    std::string_view name_;
    std::string_view source_;
    std::size_t line_;
};

void qc_modelname(QcCommand& command, QcState& state) {
    state.script.modelname = command.word("a model name");
    state.has_modelname = true;
}

void qc_cd(QcCommand& command, QcState& state) {
    if (state.has_cd) {
        command.fail("a second $cd (a script has one)");
    }
    state.script.cd = command.word("a folder");
    state.has_cd = true;
}

void qc_cdtexture(QcCommand& command, QcState& state) {
    state.script.cdtexture = command.word("a folder");
}

void qc_cliptotextures(QcCommand& /*command*/, QcState& /*state*/) {}

void qc_scale(QcCommand& command, QcState& state) {
    state.scale = command.number("a scale");
}

void qc_origin(QcCommand& command, QcState& state) {
    state.origin = command.vector("three coordinates");
    if (const auto degrees = command.optional_word()) {
        // The compiler adds its quarter turn in double and stores the angle as float.
        state.zrotation = command.to_float(
            (atof_prefix(*degrees) + 90.0) * (std::numbers::pi / 180.0), "the rotation");
    }
}

void qc_texrendermode(QcCommand& command, QcState& state) {
    QcTextureMode mode;
    mode.texture = command.word("a texture name and a render mode");
    const std::string_view kind = command.word("a render mode (masked or additive)");
    if (kind == "masked") {
        mode.flag = STUDIO_FLAG_MASKED;
    } else if (kind == "additive") {
        mode.flag = STUDIO_FLAG_ADDITIVE;
    } else {
        command.fail("render mode " + quoted(kind) + " (only masked or additive)");
    }
    mode.bodies_before = state.script.bodies.size();
    state.script.texture_modes.push_back(std::move(mode));
}

void qc_gamma(QcCommand& command, QcState& state) {
    state.script.gamma = command.number("a gamma value");
}

void qc_flags(QcCommand& command, QcState& state) {
    state.script.flags = atoi_prefix(command.word("a number"));
}

void qc_eyeposition(QcCommand& command, QcState& state) {
    state.script.eyeposition = command.vector("three coordinates");
    state.script.eyeposition_given = true;
}

void qc_bbox(QcCommand& command, QcState& state) {
    state.script.bbox_min = command.vector("six coordinates");
    state.script.bbox_max = command.vector("six coordinates");
}

void qc_cbox(QcCommand& command, QcState& state) {
    state.script.cbox_min = command.vector("six coordinates");
    state.script.cbox_max = command.vector("six coordinates");
}

void qc_body(QcCommand& command, QcState& state) {
    QcBody body;
    body.name = command.word("a name and a .smd name");
    body.smd = command.word("a .smd name");
    body.scale = state.scale;
    body.adjust = state.sequence_origin;
    while (const auto option = command.optional_word()) {
        if (lowers_to(*option, "reverse")) {
            body.reverse = true;
        } else if (lowers_to(*option, "scale")) {
            body.scale = command.number("a number after scale");
        } else {
            command.fail("unknown option " + quoted(*option) + " (reverse or scale N)");
        }
    }
    state.script.bodies.push_back(std::move(body));
}

void qc_sequence(QcCommand& command, QcState& state) {
    QcSequence sequence;
    sequence.label = command.word("a label and a .smd name");
    sequence.smd = command.word("a .smd name");
    sequence.scale = state.scale;
    sequence.origin = state.origin;
    sequence.zrotation = state.zrotation;
    while (const auto option = command.optional_word()) {
        if (lowers_to(*option, "fps")) {
            sequence.fps = command.number("a number after fps");
        } else if (lowers_to(*option, "loop")) {
            sequence.loop = true;
        } else {
            command.fail("unknown option " + quoted(*option) + " (fps N or loop)");
        }
    }
    state.sequence_origin = state.origin;
    state.script.sequences.push_back(std::move(sequence));
}

struct QcHandler {
    std::string_view name;
    void (*run)(QcCommand&, QcState&);
};

// Command names are matched exactly, as the compiler does.
constexpr std::array<QcHandler, 14> QC_COMMANDS{{
    {"$modelname", qc_modelname},
    {"$cd", qc_cd},
    {"$cdtexture", qc_cdtexture},
    {"$cliptotextures", qc_cliptotextures},
    {"$scale", qc_scale},
    {"$origin", qc_origin},
    {"$texrendermode", qc_texrendermode},
    {"$gamma", qc_gamma},
    {"$flags", qc_flags},
    {"$eyeposition", qc_eyeposition},
    {"$bbox", qc_bbox},
    {"$cbox", qc_cbox},
    {"$body", qc_body},
    {"$sequence", qc_sequence},
}};

void run_qc_command(QcCommand& command, QcState& state) {
    for (const QcHandler& handler : QC_COMMANDS) {
        if (handler.name == command.name()) {
            handler.run(command, state);
            command.finish();
            return;
        }
    }
    command.fail("unknown command " + quoted(command.name()));
}

} // namespace

QcScript parse_qc(std::string_view text, std::string_view source) {
    QcTokens tokens(text);
    QcState state;
    while (const auto first = tokens.next_anywhere()) {
        if (first->empty() || first->front() != '$') {
            tokens.skip_line(); // not a command: the compiler skips the line
            continue;
        }
        QcCommand command(tokens, *first, source);
        run_qc_command(command, state);
    }
    const auto lacks = [&](std::string_view what) {
        throw ParseError(std::string(source) + ": the script has no " + std::string(what));
    };
    if (!state.has_modelname) {
        lacks("$modelname");
    }
    if (state.script.bodies.empty()) {
        lacks("$body");
    }
    if (state.script.sequences.empty()) {
        lacks("$sequence");
    }
    return std::move(state.script);
}

} // namespace brushcast
