/*
 * These tests check how IniDocument reads and writes configuration text. Each test either parses
 * text with IniDocument::parse and reads values back through get and the typed getters, or builds
 * a document in code and compares text() against exact output. The tests cover key matching that
 * ignores case, values inherited from the [default] section, %(name)s references that resolve as
 * seen from the section being read, continuation lines, and the error kinds for malformed text.
 * Parse errors are raised by parse itself, while bad references fail only when the value is read.
 */
#include "app/configutil.hpp"
#include "app/ini.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {
namespace {

// One lookup case: `expected` is std::nullopt when get should report that no value exists, not an
// empty string.
struct ValueCase {
    std::string name;
    std::string text;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

// In the "drive letter" case the first ':' splits the line, so "C:/b.wad," gives the key "c" with
// the value "/b.wad,". In the "reference seen from the section" case, %(root)s resolves against
// [s]'s own root, so "D:" + "/y" gives "D:/y".
TEST(IniDocument, ReadsValuesByTheFormatRules) {
    const std::vector<ValueCase> cases{
        {"equals", "[s]\nkey = value\n", "s", "key", "value"},
        {"colon", "[s]\nkey: value\n", "s", "key", "value"},
        {"keys are case-blind", "[s]\nGame Config = x\n", "s", "GAME CONFIG", "x"},
        {"first delimiter splits", "[s]\nk = a=b:c\n", "s", "k", "a=b:c"},
        {"drive letter reads as a key", "[s]\nC:/b.wad,\n", "s", "c", "/b.wad,"},
        {"blanks around dropped", "[s]\n  k   =   v w  \n", "s", "k", "v w"},
        {"empty value", "[s]\nk =\n", "s", "k", ""},
        {"missing key", "[s]\nk = v\n", "s", "other", std::nullopt},
        {"inherits default", "[default]\nk = d\n[s]\n", "s", "k", "d"},
        {"own key wins", "[default]\nk = d\n[s]\nk = own\n", "s", "k", "own"},
        {"default section itself", "[default]\nk = d\n", "default", "k", "d"},
        {"reference", "[default]\nroot = C:/x\np = %(root)s/y\n", "default", "p", "C:/x/y"},
        {"reference seen from the section",
         "[default]\nroot = C:/x\np = %(root)s/y\n[s]\nroot = D:\n", "s", "p", "D:/y"},
        {"reference name is case-blind", "[s]\nRoot = r\np = %(ROOT)s\n", "s", "p", "r"},
        {"nested reference", "[s]\na = 1\nb = %(a)s2\nc = %(b)s3\n", "s", "c", "123"},
        {"percent escape", "[s]\nk = 100%% sure\n", "s", "k", "100% sure"},
        {"continuation lines", "[s]\nk = a,\n  b,\n\tc\nj = 1\n", "s", "k", "a,\nb,\nc"},
        {"empty line inside continuation", "[s]\nk = a\n\n  b\n", "s", "k", "a\n\nb"},
        {"trailing empty lines dropped", "[s]\nk = a\n  b\n\n\n[t]\n", "s", "k", "a\nb"},
        {"same indent is a new key", "[s]\n  k = a\n  j = b\n", "s", "k", "a"},
        {"comment lines", "# top\n[s]\n; note\n  # indented\nk = v # kept\n", "s", "k", "v # kept"},
        {"comment inside continuation", "[s]\nk = a\n  # skipped\n  b\n", "s", "k", "a\nb"},
        {"CR LF line ends", "[s]\r\nk = a\r\n  b\r\n", "s", "k", "a\nb"},
        {"CR line ends", "[s]\rk = v\r", "s", "k", "v"},
        {"header to last bracket", "[a]b]\nk = v\n", "a]b", "k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IniDocument doc = IniDocument::parse(c.text, "config.ini");
        // The returned std::optional<std::string> is compared whole, so a missing key and an empty
        // value stay distinct.
        EXPECT_EQ(doc.get(c.section, c.key), c.expected);
    }
}

struct ErrorCase {
    std::string name;
    std::string text;
    std::string message_part;
};

TEST(IniDocument, RejectsMalformedText) {
    const std::vector<ErrorCase> cases{
        {"repeated section", "[s]\n[t]\n[s]\n", "section [s] already exists"},
        {"repeated default", "[default]\na = 1\n[default]\n", "section [default] already exists"},
        {"no section header", "k = v\n", "no section header"},
        {"no delimiter", "[s]\njust words\n", "line 2"},
        {"empty key", "[s]\n= v\n", "missing key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The DuplicateKeyError handler comes before ConfigError. A repeated-key error therefore
        // fails the case outright and cannot pass just because its message happens to contain the
        // expected part.
        try {
            (void)IniDocument::parse(c.text, "config.ini");
            ADD_FAILURE() << "no error";
        } catch (const DuplicateKeyError&) {
            ADD_FAILURE() << "not a repeated key";
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << error.what();
        }
    }
}

TEST(IniDocument, RepeatedKeyIsItsOwnKind) {
    // Two unindented wad list lines that start with the same drive letter.
    const std::string text = "[default]\nwad list = C:/a.wad,\nC:/b.wad,\nC:/c.wad\n";
    try {
        (void)IniDocument::parse(text, "config.ini");
        FAIL() << "no error";
    } catch (const DuplicateKeyError& error) {
        EXPECT_STREQ(error.what(),
                     "config.ini, line 4: key 'c' already exists in section [default]");
    }
    // "K" and "k" are the same key, because key matching ignores case.
    EXPECT_THROW((void)IniDocument::parse("[s]\nK = 1\nk = 2\n", "x"), DuplicateKeyError);
}

TEST(IniDocument, BadReferencesFailOnlyWhenRead) {
    // Each broken value is the only one of its kind: a '%' at the end of the value, a '%' not
    // followed by '(', "%(...)" without the trailing 's', a reference to an unknown name, and a
    // value that refers to itself.
    const std::string text = "[s]\n"
                             "lone = 5%\n"
                             "other = %x\n"
                             "no_s = %(lone)\n"
                             "missing = %(nothing)s\n"
                             "loop = %(loop)s\n"
                             "fine = ok\n";
    // Parsing must succeed here. The reference errors surface only inside get.
    const IniDocument doc = IniDocument::parse(text, "config.ini");
    EXPECT_EQ(doc.get("s", "fine"), "ok");
    for (const std::string key : {"lone", "other", "no_s", "missing", "loop"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW((void)doc.get("s", key), ConfigError);
    }
    // An unknown section throws, whereas an unknown key in a known section yields std::nullopt.
    EXPECT_THROW((void)doc.get("nosuch", "fine"), ConfigError);
}

TEST(IniDocument, TypedValues) {
    // The boolean words are accepted in any letter case. "frac" is rejected as an integer, but
    // "int" is accepted as a real.
    const std::string text = "[s]\n"
                             "t1 = 1\nt2 = YES\nt3 = true\nt4 = On\n"
                             "f1 = 0\nf2 = no\nf3 = False\nf4 = OFF\n"
                             "bad = maybe\n"
                             "int = 12\nnegint = -3\nfrac = 1.5\n"
                             "real = 2.5\nexp = 1e3\nword = abc\n";
    const IniDocument doc = IniDocument::parse(text, "config.ini");
    for (const std::string key : {"t1", "t2", "t3", "t4"}) {
        EXPECT_EQ(doc.get_boolean("s", key), true) << key;
    }
    for (const std::string key : {"f1", "f2", "f3", "f4"}) {
        EXPECT_EQ(doc.get_boolean("s", key), false) << key;
    }
    EXPECT_EQ(doc.get_boolean("s", "absent"), std::nullopt);
    EXPECT_THROW((void)doc.get_boolean("s", "bad"), ConfigError);
    EXPECT_EQ(doc.get_integer("s", "int"), 12);
    EXPECT_EQ(doc.get_integer("s", "negint"), -3);
    EXPECT_THROW((void)doc.get_integer("s", "frac"), ConfigError);
    EXPECT_EQ(doc.get_real("s", "real"), 2.5);
    EXPECT_EQ(doc.get_real("s", "exp"), 1000.0);
    EXPECT_EQ(doc.get_real("s", "int"), 12.0);
    EXPECT_THROW((void)doc.get_real("s", "word"), ConfigError);
}

// The written text keeps "%(steam directory)s" unexpanded. It writes an empty value as "key = "
// with a trailing space and ends each section with a blank line.
TEST(IniDocument, WritesTheDefaultContentExactly) {
    const std::string expected =
        "[default]\n"
        "smoothing threshold = 60.0\n"
        "rename chrome = no\n"
        "output directory = /converted\n"
        "steam directory = C:/Program Files (x86)/Steam\n"
        "game config = halflife\n"
        "wad cache = 10\n"
        "studiomdl = %(steam directory)s/steamapps/common/Sven Co-op SDK/modelling/studiomdl.exe\n"
        "autocompile = yes\n"
        "autoexit = no\n"
        "timeout = 60.0\n"
        "wad list = \n"
        "\n"
        "[halflife]\n"
        "game = Half-Life\n"
        "mod = valve\n"
        "\n"
        "[svencoop]\n"
        "game = Sven Co-op\n"
        "mod = svencoop\n"
        "\n"
        "[cstrike]\n"
        "game = Half-Life\n"
        "mod = cstrike\n"
        "\n";
    EXPECT_EQ(ConfigUtil::default_configini().text(), expected);
}

TEST(IniDocument, WrittenTextReadsBack) {
    IniDocument doc;
    doc.add_section("s");
    doc.set("s", "Wad List", "C:/a.wad,\nC:/b.wad");
    // Setting a value in "default" needs no add_section call first.
    doc.set("default", "k", "v");
    const std::string text = doc.text();
    // [default] is written before [s] even though it was set later. The key is written in lower
    // case, and each continuation line of the value is written with a leading tab so that it
    // parses back as part of the same value.
    EXPECT_EQ(text, "[default]\nk = v\n\n[s]\nwad list = C:/a.wad,\n\tC:/b.wad\n\n");
    const IniDocument back = IniDocument::parse(text, "x");
    EXPECT_EQ(back.get("s", "wad list"), "C:/a.wad,\nC:/b.wad");
    // "k" is only in [default], so reading it from [s] checks the inheritance after the round
    // trip.
    EXPECT_EQ(back.get("s", "k"), "v");
    EXPECT_THROW(doc.add_section("s"), ConfigError);
}

} // namespace
} // namespace brushcast
