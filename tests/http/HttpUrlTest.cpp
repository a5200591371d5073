#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "http/HttpUrl.h"

using http::TUrlParts;

namespace {

struct ParseCase {
    const char* url;
    TUrlParts want;
};

// Test names show the address, not the bytes of the case.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.url << '"';
}

class ParseUrlTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrlTest, SplitsIntoSixParts) {
    const ParseCase& c = GetParam();
    const TUrlParts got = http::ParseURL(c.url);
    EXPECT_EQ(got.Proto, c.want.Proto) << c.url;
    EXPECT_EQ(got.User, c.want.User) << c.url;
    EXPECT_EQ(got.Pass, c.want.Pass) << c.url;
    EXPECT_EQ(got.Host, c.want.Host) << c.url;
    EXPECT_EQ(got.Port, c.want.Port) << c.url;
    EXPECT_EQ(got.Path, c.want.Path) << c.url;
}

// Columns: proto, user, pass, host, port, path.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseUrlTest,
    ::testing::Values(
        ParseCase{"http://joe:secret@www.example.com:8080/cgi/find.pl?q=a:b&x=@",
                  {"http", "joe", "secret", "www.example.com", "8080", "/cgi/find.pl?q=a:b&x=@"}},
        ParseCase{"www.example.com/index.html", {"", "", "", "www.example.com", "", "/index.html"}},
        ParseCase{"/docs/a.html", {"http", "", "", "", "", "/docs/a.html"}},
        ParseCase{"http:/docs/a.html", {"http", "", "", "", "", "/docs/a.html"}},
        ParseCase{"HTTP:/docs/a.html", {"http", "", "", "", "", "/docs/a.html"}},
        ParseCase{"mailto:webmaster", {"mailto", "", "", "webmaster", "", ""}},
        ParseCase{"MailTo:joe@example.com", {"mailto", "joe", "", "example.com", "", ""}},
        ParseCase{"", {}}, ParseCase{"/", {"http", "", "", "", "", ""}},
        ParseCase{"http://host", {"http", "", "", "host", "", ""}},
        ParseCase{"http://host/", {"http", "", "", "host", "", "/"}},
        ParseCase{"http://host:81", {"http", "", "", "host", "81", ""}},
        ParseCase{"ftp://joe@files.example/pub", {"ftp", "joe", "", "files.example", "", "/pub"}},
        ParseCase{"http://joe:secret@host/x", {"http", "joe", "secret", "host", "", "/x"}},
        ParseCase{"http://a@b@host:9/", {"http", "a@b", "", "host", "9", "/"}},
        ParseCase{"host:8080", {"", "", "", "host", "8080", ""}},
        ParseCase{"page.html", {"", "", "", "page.html", "", ""}},
        // An IPv6 address keeps its brackets; only a colon after them starts the port.
        ParseCase{"http://[::1]:8080/p", {"http", "", "", "[::1]", "8080", "/p"}},
        ParseCase{"http://[::1]/p", {"http", "", "", "[::1]", "", "/p"}},
        ParseCase{"http://[2001:db8::7]", {"http", "", "", "[2001:db8::7]", "", ""}},
        ParseCase{"https://joe:pw@[fe80::1]:8443?q",
                  {"https", "joe", "pw", "[fe80::1]", "8443", "/?q"}},
        ParseCase{"//[::1]:81#f", {"http", "", "", "[::1]", "81", ""}},
        ParseCase{"http://[::1]:/", {"http", "", "", "[::1]", "", "/"}}));

// The host ends at the path, the query or the fragment; the fragment is never part of the path.
INSTANTIATE_TEST_SUITE_P(
    QueryFragmentAndSchemeRelative, ParseUrlTest,
    ::testing::Values(
        ParseCase{"http://host?x=1", {"http", "", "", "host", "", "/?x=1"}},
        ParseCase{"http://host:8080?x", {"http", "", "", "host", "8080", "/?x"}},
        ParseCase{"http://host#x", {"http", "", "", "host", "", ""}},
        ParseCase{"http://host/p#frag", {"http", "", "", "host", "", "/p"}},
        ParseCase{"http://host/p?q=1#frag", {"http", "", "", "host", "", "/p?q=1"}},
        ParseCase{"http://host/a#b?c", {"http", "", "", "host", "", "/a"}},
        ParseCase{"http://host?#", {"http", "", "", "host", "", "/?"}},
        ParseCase{"host?x", {"", "", "", "host", "", "/?x"}},
        ParseCase{"/docs/a.html#top", {"http", "", "", "", "", "/docs/a.html"}},
        ParseCase{"http:/docs#top", {"http", "", "", "", "", "/docs"}},
        ParseCase{"//host/p", {"http", "", "", "host", "", "/p"}},
        ParseCase{"//joe@host:81?q", {"http", "joe", "", "host", "81", "/?q"}},
        ParseCase{"//", {"http", "", "", "", "", ""}},
        ParseCase{"https://host:8443/s", {"https", "", "", "host", "8443", "/s"}},
        // Text before "://" that is no scheme name belongs to the path or the host.
        ParseCase{"/go?to=http://b.test/", {"http", "", "", "", "", "/go?to=http://b.test/"}},
        ParseCase{"go?to=http://b.test/", {"", "", "", "go", "", "/?to=http://b.test/"}},
        ParseCase{"1x://host/p", {"", "", "", "1x", "", "//host/p"}},
        ParseCase{"svn+ssh://host/p", {"svn+ssh", "", "", "host", "", "/p"}}));

TEST(DefaultPortTest, HttpsIs443EverythingElse80) {
    const std::pair<const char*, const char*> cases[] = {
        {"https", "443"}, {"HTTPS", "443"}, {"hTtPs", "443"}, {"http", "80"},
        {"", "80"},       {"ftp", "80"},    {"httpss", "80"}, {"shttp", "80"}};
    for (const auto& [scheme, want] : cases)
        EXPECT_EQ(http::DefaultPort(scheme), want) << '"' << scheme << '"';
}

TEST(EncodeRequestTargetTest, EncodesBlanksAndHighBytesKeepsEscapes) {
    struct {
        const char* name;
        std::string target;
        const char* want;
    } cases[] = {
        {"code-page byte and blank", "/caf\xE9 x", "/caf%E9%20x"},
        {"UTF-8 bytes", "/\xC3\xA9t\xC3\xA9", "/%C3%A9t%C3%A9"},
        {"upper-case hex", "/\xAB\xFF\x80", "/%AB%FF%80"},
        {"delete byte", "/a\x7F", "/a%7F"},
        {"control bytes", std::string("/\t\r\n\0", 5), "/%09%0D%0A%00"},
        {"escape already there", "/a%20b", "/a%20b"},
        {"lone percent", "/100%", "/100%"},
        {"percent without hex", "/%zz%", "/%zz%"},
        {"blank in query", "/x?q=a b&c=~", "/x?q=a%20b&c=~"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string once = http::EncodeRequestTarget(c.target);
        EXPECT_EQ(once, c.want);
        // Relocations encode a path that may have been encoded before: that must change nothing.
        EXPECT_EQ(http::EncodeRequestTarget(once), once);
    }
}

TEST(EncodeRequestTargetTest, VisibleAsciiPassesUnchanged) {
    std::string visible;
    for (char c = 0x21; c <= 0x7E; ++c)
        visible += c;
    EXPECT_EQ(http::EncodeRequestTarget(visible), visible);
}

TEST(HasControlBytesTest, FindsBytesBelowBlankAndDelete) {
    struct {
        const char* name;
        std::string text;
        bool want;
    } cases[] = {
        {"empty", "", false},
        {"plain", "/a?b=c", false},
        {"blank", "a b", false},
        {"high bytes", "\x80\xE9\xFF", false},
        {"tilde", "~", false},
        {"CR", "a\rb", true},
        {"LF", "a\nb", true},
        {"TAB", "a\tb", true},
        {"NUL", std::string("a\0b", 3), true},
        {"unit separator", "\x1F", true},
        {"DEL", "a\x7F", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::HasControlBytes(c.text), c.want) << c.name;
}

TEST(LastPosTest, FindsLastOccurrenceOneBased) {
    struct {
        const char* sub;
        const char* s;
        std::size_t want;
    } cases[] = {{".", "a.b.c", 4}, {"x", "abc", 0},  {"ab", "abab", 3},
                 {"", "abc", 0},    {"abc", "ab", 0}, {"a", "a", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(http::LastPos(c.sub, c.s), c.want) << c.sub << " in " << c.s;
}

TEST(ChangeExtTest, ReplacesOrAppendsExtension) {
    struct {
        const char* name;
        const char* want;
    } cases[] = {{"setup.exe", "setup.htm"},
                 {"readme", "readme.htm"},
                 {"a.tar.gz", "a.tar.htm"},
                 {"name.", "name.htm"},
                 {"", ".htm"}};
    for (const auto& c : cases) {
        std::string name = c.name;
        http::ChangeExt(name, "htm");
        EXPECT_EQ(name, c.want) << c.name;
    }
}

TEST(Base64Test, EncodesWithPadding) {
    struct {
        std::string data;
        const char* want;
    } cases[] = {{"", ""},
                 {"a", "YQ=="},
                 {"ab", "YWI="},
                 {"abc", "YWJj"},
                 {"user:pass", "dXNlcjpwYXNz"},
                 {std::string("\xff\xfe\x00", 3), "//4A"},
                 {"\xfb\xff", "+/8="}};
    for (const auto& c : cases)
        EXPECT_EQ(http::Base64Encode(c.data), c.want) << c.data;
}

TEST(Base64Test, LongInputStaysOnOneLine) {
    const std::string encoded = http::Base64Encode(std::string(300, 'x'));
    EXPECT_EQ(encoded.size(), 400u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(HttpDateTextTest, FormatsDayCount) {
    struct {
        double dateTime;
        const char* want;
    } cases[] = {
        {46364.0 + (20 * 3600 + 52 * 60 + 54) / 86400.0, "Tue, 08 Dec 2026 20:52:54"},
        {0.0, "Sat, 30 Dec 1899 00:00:00"},
        {36585.5, "Tue, 29 Feb 2000 12:00:00"},
        {-1.25, "Fri, 29 Dec 1899 06:00:00"},
        {1.0 - 1e-10, "Sun, 31 Dec 1899 00:00:00"},  // rounds up into the next day
        {-693593.0, "Mon, 01 Jan 0001 00:00:00"},
        {2958465.5, "Fri, 31 Dec 9999 12:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::HttpDateText(c.dateTime), c.want) << c.dateTime;
}

TEST(HttpDateTextTest, OutOfRangeGivesEmptyText) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 1e300, -1e300, -693594.0, 2958466.0})
        EXPECT_EQ(http::HttpDateText(v), "") << v;
}

}  // namespace

TEST(TrimAddressTest, DropsWhatABrowserDrops) {
    const struct {
        std::string in;
        std::string want;
    } cases[] = {
        {" http://a.test/ ", "http://a.test/"},
        {"\t\r\nhttp://a.test/x\r\n", "http://a.test/x"},
        {std::string(1, '\0') + "\x1F http://a.test/\x01", "http://a.test/"},
        {"http://a.\ttest/p\na\rth", "http://a.test/path"},
        {"http://a.test/a b", "http://a.test/a b"},              // blanks inside are the encoder's
        {"http://a.test/\x01x\x7F", "http://a.test/\x01x\x7F"},  // left for the refusal
        {" \t\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(http::TrimAddress(c.in), c.want);
        EXPECT_EQ(http::HasControlBytes(http::TrimAddress(c.in)), http::HasControlBytes(c.want));
    }
}

TEST(PercentDecoded, EscapesDecodedAndBrokenOnesKept) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {{"a%20b", "a b"}, {"%3a%3A", "::"},   {"100%", "100%"},
                 {"%4", "%4"},     {"%zz%41", "%zzA"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(http::PercentDecoded(c.text), c.decoded);
    }
}
