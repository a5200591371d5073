#include <gtest/gtest.h>

#include <string>

#include "http/HttpRelocation.h"

using http::TRequestAddress;

namespace {

void ExpectAddress(const TRequestAddress& got, const TRequestAddress& want) {
    EXPECT_EQ(got.ConnectHost, want.ConnectHost);
    EXPECT_EQ(got.ConnectPort, want.ConnectPort);
    EXPECT_EQ(got.TargetHost, want.TargetHost);
    EXPECT_EQ(got.RequestPath, want.RequestPath);
    EXPECT_EQ(got.Location, want.Location);
    EXPECT_EQ(got.Scheme, want.Scheme);
    EXPECT_EQ(got.TargetPort, want.TargetPort);
}

TRequestAddress Started(const std::string& url, const char* proxyHost = "",
                        const char* proxyPort = "") {
    TRequestAddress a;
    EXPECT_TRUE(http::StartAddress(a, url, proxyHost, proxyPort)) << url;
    return a;
}

// An address as a direct request to a server has it: connection and target are the same.
TRequestAddress Direct(const char* scheme, const char* host, const char* port, const char* path,
                       const char* location) {
    return {host, port, host, path, location, scheme, port};
}

// An address as a request through the proxy at proxy.test:3128 has it.
TRequestAddress Proxied(const char* scheme, const char* host, const char* port, const char* path,
                        const char* location) {
    return {"proxy.test", "3128", host, path, location, scheme, port};
}

struct StartCase {
    const char* url;
    TRequestAddress want;
};

TEST(StartAddressTest, Direct) {
    const StartCase cases[] = {
        {"http://www.a.test/dir/page.html?x=1",
         Direct("http", "www.a.test", "80", "/dir/page.html?x=1",
                "http://www.a.test/dir/page.html?x=1")},
        {"http://www.a.test:8080/p",
         Direct("http", "www.a.test", "8080", "/p", "http://www.a.test:8080/p")},
        {"http://www.a.test:80/p", Direct("http", "www.a.test", "80", "/p", "http://www.a.test/p")},
        {"https://www.a.test/p",
         Direct("https", "www.a.test", "443", "/p", "https://www.a.test/p")},
        {"HTTPS://www.a.test:8443",
         Direct("https", "www.a.test", "8443", "/", "https://www.a.test:8443/")},
        {"https://www.a.test:443/",
         Direct("https", "www.a.test", "443", "/", "https://www.a.test/")},
        {"https://www.a.test:80/",
         Direct("https", "www.a.test", "80", "/", "https://www.a.test:80/")},
        {"www.a.test", Direct("http", "www.a.test", "80", "/", "http://www.a.test/")},
        {"ftp://files.test/pub",
         Direct("http", "files.test", "80", "/pub", "http://files.test/pub")},
        {"http://joe:secret@h.test/x", Direct("http", "h.test", "80", "/x", "http://h.test/x")},
        {"http://h.test?x=1", Direct("http", "h.test", "80", "/?x=1", "http://h.test/?x=1")},
        {"http://h.test#x", Direct("http", "h.test", "80", "/", "http://h.test/")},
        {"http://h.test/p?q#frag", Direct("http", "h.test", "80", "/p?q", "http://h.test/p?q")},
        {"//h.test/p", Direct("http", "h.test", "80", "/p", "http://h.test/p")},
        {"http://h.test/caf\xE9 x",
         Direct("http", "h.test", "80", "/caf%E9%20x", "http://h.test/caf%E9%20x")},
        {"http://h.test/a%20b", Direct("http", "h.test", "80", "/a%20b", "http://h.test/a%20b")},
        {"http://[::1]:8080/p", Direct("http", "[::1]", "8080", "/p", "http://[::1]:8080/p")},
        {"https://[2001:db8::7]/",
         Direct("https", "[2001:db8::7]", "443", "/", "https://[2001:db8::7]/")},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.url);
        ExpectAddress(Started(c.url), c.want);
    }
}

// Plain http asks the proxy for the absolute address; https asks the server, through the
// tunnel, for the path alone.
TEST(StartAddressTest, ThroughProxy) {
    const StartCase cases[] = {
        {"http://www.a.test/p?q",
         Proxied("http", "www.a.test", "80", "http://www.a.test/p?q", "http://www.a.test/p?q")},
        {"http://www.a.test:8080/p",
         Proxied("http", "www.a.test", "8080", "http://www.a.test:8080/p",
                 "http://www.a.test:8080/p")},
        {"http://www.a.test:80",
         Proxied("http", "www.a.test", "80", "http://www.a.test/", "http://www.a.test/")},
        {"http://joe:pw@h.test/caf\xE9 x#f",
         Proxied("http", "h.test", "80", "http://h.test/caf%E9%20x", "http://h.test/caf%E9%20x")},
        {"https://www.a.test/p?q",
         Proxied("https", "www.a.test", "443", "/p?q", "https://www.a.test/p?q")},
        {"https://www.a.test:8443",
         Proxied("https", "www.a.test", "8443", "/", "https://www.a.test:8443/")},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.url);
        ExpectAddress(Started(c.url, "proxy.test", "3128"), c.want);
    }
}

TEST(StartAddressTest, TunnelOnlyForHttpsThroughProxy) {
    const struct {
        const char* url;
        bool viaProxy;
        bool want;
    } cases[] = {{"https://h.test/", true, true},
                 {"HTTPS://h.test/", true, true},
                 {"https://h.test/", false, false},
                 {"http://h.test/", true, false},
                 {"ftp://h.test/", true, false}};
    for (const auto& c : cases) {
        const TRequestAddress a = Started(c.url, c.viaProxy ? "proxy.test" : "", "3128");
        EXPECT_EQ(http::Tunnelled(a, c.viaProxy), c.want) << c.url << " proxy " << c.viaProxy;
    }
}

// Named control bytes, each placed where it could split the request line or add a header.
// Control bytes that stay in an address once tabs and line breaks are taken out of it.
const std::pair<const char*, std::string> kControlBytes[] = {
    {"NUL", std::string(1, '\0')}, {"ESC", "\x1B"}, {"CR LF NUL", "\r\n" + std::string(1, '\0')}};

TEST(StartAddressTest, RefusesControlBytes) {
    const TRequestAddress before = Proxied("http", "old.test", "80", "/old", "http://old.test/old");
    for (const auto& [name, bytes] : kControlBytes) {
        for (const std::string& url :
             {"http://h.test/a" + bytes + "b", "http://h.test" + bytes + "/x",
              std::string("http://h.test/\x7F")}) {
            SCOPED_TRACE(name);
            for (const char* proxy : {"", "proxy.test"}) {
                SCOPED_TRACE(*proxy ? "through a proxy" : "direct");
                TRequestAddress a = before;
                EXPECT_FALSE(http::StartAddress(a, url, proxy, "3128"));
                EXPECT_EQ(a, before);
            }
        }
    }
}

// Blanks and control bytes around an address, and tabs and line breaks inside it, are dropped
// before it is judged, for the address itself and for a Location alike.
TEST(StartAddressTest, TrimsAsABrowserDoes) {
    const struct {
        const char* name;
        std::string url;
        const char* path;
    } cases[] = {
        {"blanks and a tab around", " \thttp://h.test/a b \r\n", "/a%20b"},
        {"control bytes around", "\x01\x1Fhttp://h.test/x" + std::string(1, '\0'), "/x"},
        {"breaks inside host and path", "http://h.te\tst/p\na\rth", "/path"},
        {"a header smuggled in", "http://h.test/a\r\nX: y", "/aX:%20y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRequestAddress a;
        ASSERT_TRUE(http::StartAddress(a, c.url, "", ""));
        EXPECT_EQ(a.TargetHost, "h.test");
        EXPECT_EQ(a.RequestPath, c.path);
        TRequestAddress moved = Started("http://other.test/dir/p");
        ASSERT_TRUE(http::ApplyRelocation(moved, " \t" + c.url + "\n", false));
        EXPECT_EQ(moved.TargetHost, "h.test");
        EXPECT_EQ(moved.RequestPath, c.path);
    }
    TRequestAddress a = Started("http://h.test:8080/dir/p");
    ASSERT_TRUE(http::ApplyRelocation(a, "\n next\t", false));
    EXPECT_EQ(a.Location, "http://h.test:8080/dir/next");
}

// The Host line names the port whenever it is not the scheme's own; CONNECT always names it.
TEST(HostFieldTest, PortOnlyWhenNotTheSchemesDefault) {
    const struct {
        TRequestAddress address;
        const char* host;
        const char* authority;
    } cases[] = {
        {Direct("http", "h.test", "80", "/", ""), "h.test", "h.test:80"},
        {Direct("http", "h.test", "8080", "/", ""), "h.test:8080", "h.test:8080"},
        {Direct("https", "h.test", "443", "/", ""), "h.test", "h.test:443"},
        {Direct("https", "h.test", "80", "/", ""), "h.test:80", "h.test:80"},
        {Direct("http", "h.test", "443", "/", ""), "h.test:443", "h.test:443"},
        {Proxied("https", "h.test", "8443", "/", ""), "h.test:8443", "h.test:8443"},
        {Direct("http", "::1", "8080", "/", ""), "[::1]:8080", "[::1]:8080"},
        {Direct("https", "[::1]", "443", "/", ""), "[::1]", "[::1]:443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(http::HostField(c.address), c.host);
        EXPECT_EQ(http::Authority(c.address), c.authority);
    }
    // A relocation on the same server keeps the port for the next Host line; one to another
    // address takes that address's own.
    TRequestAddress a = Started("http://www.a.test:8080/dir/page.html");
    ASSERT_TRUE(http::ApplyRelocation(a, "other.html", false));
    EXPECT_EQ(http::HostField(a), "www.a.test:8080");
    ASSERT_TRUE(http::ApplyRelocation(a, "https://b.test/x", false));
    EXPECT_EQ(http::HostField(a), "b.test");
}

struct RelocationCase {
    const char* from;  // the address first asked for
    const char* location;
    TRequestAddress want;
};

void ExpectRelocations(const RelocationCase* begin, const RelocationCase* end, bool viaProxy) {
    for (const RelocationCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string(c->from) + " relocated to \"" + c->location + '"');
        TRequestAddress a = Started(c->from, viaProxy ? "proxy.test" : "", "3128");
        EXPECT_TRUE(http::ApplyRelocation(a, c->location, viaProxy));
        ExpectAddress(a, c->want);
    }
}

constexpr const char* kPage = "http://www.a.test:8080/dir/page.html?x=1";

TEST(RelocationTest, DirectRelativeForms) {
    const RelocationCase cases[] = {
        {kPage, "/new/place",
         Direct("http", "www.a.test", "8080", "/new/place", "http://www.a.test:8080/new/place")},
        {kPage, "http:/rooted",
         Direct("http", "www.a.test", "8080", "/rooted", "http://www.a.test:8080/rooted")},
        {kPage, "other.html",
         Direct("http", "www.a.test", "8080", "/dir/other.html",
                "http://www.a.test:8080/dir/other.html")},
        {kPage, "sub/page",
         Direct("http", "www.a.test", "8080", "/dir/sub/page",
                "http://www.a.test:8080/dir/sub/page")},
        {kPage, "../up.html?q",
         Direct("http", "www.a.test", "8080", "/up.html?q", "http://www.a.test:8080/up.html?q")},
        {kPage, "?y=2",
         Direct("http", "www.a.test", "8080", "/dir/page.html?y=2",
                "http://www.a.test:8080/dir/page.html?y=2")},
        {kPage, "",
         Direct("http", "www.a.test", "8080", "/dir/page.html?x=1",
                "http://www.a.test:8080/dir/page.html?x=1")},
        {kPage, "#top",
         Direct("http", "www.a.test", "8080", "/dir/page.html?x=1",
                "http://www.a.test:8080/dir/page.html?x=1")},
        {kPage, "other.html#top",
         Direct("http", "www.a.test", "8080", "/dir/other.html",
                "http://www.a.test:8080/dir/other.html")},
        {kPage, "go?to=http://b.test/",
         Direct("http", "www.a.test", "8080", "/dir/go?to=http://b.test/",
                "http://www.a.test:8080/dir/go?to=http://b.test/")},
        {kPage, "/caf\xE9 x",
         Direct("http", "www.a.test", "8080", "/caf%E9%20x", "http://www.a.test:8080/caf%E9%20x")},
        {kPage, "/a%20b",
         Direct("http", "www.a.test", "8080", "/a%20b", "http://www.a.test:8080/a%20b")},
        {"https://s.test:8443/dir/p", "/rooted",
         Direct("https", "s.test", "8443", "/rooted", "https://s.test:8443/rooted")},
        {"https://s.test/dir/p", "next?q#f",
         Direct("https", "s.test", "443", "/dir/next?q", "https://s.test/dir/next?q")},
    };
    ExpectRelocations(std::begin(cases), std::end(cases), false);
}

// An address with a host takes its own port, or its scheme's default, never the old port.
TEST(RelocationTest, DirectToOtherHostOrScheme) {
    const RelocationCase cases[] = {
        {kPage, "http://b.test/x", Direct("http", "b.test", "80", "/x", "http://b.test/x")},
        {kPage, "http://b.test:81", Direct("http", "b.test", "81", "/", "http://b.test:81/")},
        {kPage, "HTTP://b.test/y?z", Direct("http", "b.test", "80", "/y?z", "http://b.test/y?z")},
        {kPage, "http://b.test?x", Direct("http", "b.test", "80", "/?x", "http://b.test/?x")},
        {kPage, "http://b.test/p#frag", Direct("http", "b.test", "80", "/p", "http://b.test/p")},
        {kPage, "ftp://files.test/pub",
         Direct("http", "files.test", "80", "/pub", "http://files.test/pub")},
        {kPage, "//c.test/p", Direct("http", "c.test", "80", "/p", "http://c.test/p")},
        {kPage, "//c.test:9/p?q", Direct("http", "c.test", "9", "/p?q", "http://c.test:9/p?q")},
        {kPage, "https://b.test/s", Direct("https", "b.test", "443", "/s", "https://b.test/s")},
        {kPage, "https://b.test:8443/s",
         Direct("https", "b.test", "8443", "/s", "https://b.test:8443/s")},
        {"http://h.test:80/", "https://h.test/",
         Direct("https", "h.test", "443", "/", "https://h.test/")},
        {"https://s.test/dir/p", "http://s.test/p",
         Direct("http", "s.test", "80", "/p", "http://s.test/p")},
        {"https://s.test:8443/dir/p", "http://s.test:8080/p",
         Direct("http", "s.test", "8080", "/p", "http://s.test:8080/p")},
        {"https://s.test/dir/p", "//o.test/x",
         Direct("https", "o.test", "443", "/x", "https://o.test/x")},
        {kPage, "http://[::1]:81/v6", Direct("http", "[::1]", "81", "/v6", "http://[::1]:81/v6")},
        {"http://[::1]:81/a/b", "c", Direct("http", "[::1]", "81", "/a/c", "http://[::1]:81/a/c")},
        {"http://[::1]:81/a", "//[::2]/x", Direct("http", "[::2]", "80", "/x", "http://[::2]/x")},
    };
    ExpectRelocations(std::begin(cases), std::end(cases), false);
}

TEST(RelocationTest, ThroughProxyKeepsProxy) {
    const char* const page = "http://www.a.test:8080/dir/page.html";
    const RelocationCase cases[] = {
        {page, "/new",
         Proxied("http", "www.a.test", "8080", "http://www.a.test:8080/new",
                 "http://www.a.test:8080/new")},
        {page, "http://b.test:81/x",
         Proxied("http", "b.test", "81", "http://b.test:81/x", "http://b.test:81/x")},
        {page, "http:/rooted",
         Proxied("http", "www.a.test", "8080", "http://www.a.test:8080/rooted",
                 "http://www.a.test:8080/rooted")},
        {page, "other.html#f",
         Proxied("http", "www.a.test", "8080", "http://www.a.test:8080/dir/other.html",
                 "http://www.a.test:8080/dir/other.html")},
        {page, "www.c.test/page",
         Proxied("http", "www.a.test", "8080", "http://www.a.test:8080/dir/www.c.test/page",
                 "http://www.a.test:8080/dir/www.c.test/page")},
        {page, "../../top",
         Proxied("http", "www.a.test", "8080", "http://www.a.test:8080/top",
                 "http://www.a.test:8080/top")},
        {page, "//c.test/p", Proxied("http", "c.test", "80", "http://c.test/p", "http://c.test/p")},
        {page, "/caf\xE9 x",
         Proxied("http", "www.a.test", "8080", "http://www.a.test:8080/caf%E9%20x",
                 "http://www.a.test:8080/caf%E9%20x")},
        // Into and out of a tunnel: the request path follows the scheme.
        {page, "https://b.test", Proxied("https", "b.test", "443", "/", "https://b.test/")},
        {page, "https://b.test:8443/s?q",
         Proxied("https", "b.test", "8443", "/s?q", "https://b.test:8443/s?q")},
        {"https://s.test/dir/p", "next",
         Proxied("https", "s.test", "443", "/dir/next", "https://s.test/dir/next")},
        {"https://s.test/dir/p", "//o.test/y",
         Proxied("https", "o.test", "443", "/y", "https://o.test/y")},
        {"https://s.test/dir/p", "http://s.test/x",
         Proxied("http", "s.test", "80", "http://s.test/x", "http://s.test/x")},
    };
    ExpectRelocations(std::begin(cases), std::end(cases), true);
}

// Each relocation starts from what the previous one left: a move to https must not carry the
// old port along, and a later relative location must stay with the new scheme and port.
TEST(RelocationTest, ChainCarriesSchemeAndPort) {
    const struct {
        const char* location;
        TRequestAddress want;
    } steps[] = {
        {"https://h.test/", Direct("https", "h.test", "443", "/", "https://h.test/")},
        {"/x", Direct("https", "h.test", "443", "/x", "https://h.test/x")},
        {"http://h.test/y", Direct("http", "h.test", "80", "/y", "http://h.test/y")},
        {"//h.test:8080/z", Direct("http", "h.test", "8080", "/z", "http://h.test:8080/z")},
        {"w", Direct("http", "h.test", "8080", "/w", "http://h.test:8080/w")},
    };
    TRequestAddress a = Started("http://h.test:80/");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.location);
        EXPECT_TRUE(http::ApplyRelocation(a, step.location, false));
        ExpectAddress(a, step.want);
    }
}

TEST(RelocationTest, RefusesControlBytes) {
    for (const bool viaProxy : {false, true}) {
        const TRequestAddress before =
            Started("http://www.a.test/dir/p", viaProxy ? "proxy.test" : "", "3128");
        for (const auto& [name, bytes] : kControlBytes) {
            for (const std::string& location : {"/a" + bytes + "b", "http://b.test" + bytes + "/",
                                                "x" + bytes + "y", std::string("\x7F")}) {
                SCOPED_TRACE(std::string(name) + (viaProxy ? " through proxy" : " direct"));
                TRequestAddress a = before;
                EXPECT_FALSE(http::ApplyRelocation(a, location, viaProxy));
                EXPECT_EQ(a, before);
            }
        }
    }
}

// An address filled in by hand, without the server's port, still keeps the port of a direct
// connection for a relocation on the same server.
TEST(RelocationTest, AddressWithoutTargetPortKeepsConnectionPort) {
    TRequestAddress a{"www.a.test", "8080", "www.a.test", "/dir/page", ""};
    EXPECT_TRUE(http::ApplyRelocation(a, "/x", false));
    ExpectAddress(a, Direct("http", "www.a.test", "8080", "/x", "http://www.a.test:8080/x"));
}

TEST(RelocationTest, RelativePathsLoseDotSegments) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/a/b/c", "../../x", "/x"}, {"/a/b/", "./", "/a/b/"},    {"/", "../../x", "/x"},
        {"/a", "b/..", "/"},         {"/a/b", "c/./d", "/a/c/d"}, {"", "x", "/x"},
        {"/a/b?q=/z", "c", "/a/c"}};
    for (const auto& [base, ref, want] : cases)
        EXPECT_EQ(http::ResolveRelativePath(base, ref), want) << base << " + " << ref;
}

}  // namespace
