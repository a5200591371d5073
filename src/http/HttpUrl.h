// Plain functions of the HTTP client: splitting an address, finding and replacing text, Base64
// for basic credentials and the date text of a conditional request. Strings are byte strings;
// positions handed out are 1-based, 0 meaning "not found".
#pragma once

#include <string>
#include <string_view>

#include "sys/AsciiText.h"

namespace http {

// The six parts of an address. Every part is empty when the address does not name it.
struct TUrlParts {
    std::string Proto;
    std::string User;
    std::string Pass;
    std::string Host;
    std::string Port;
    std::string Path;  // from the first "/", "?" or "#" after the host on: path and query,
                       // without the fragment, and with a "/" in front of a bare query

    bool operator==(const TUrlParts&) const = default;
};

// Splits an address such as "http://user:pass@host:8080/dir/page?q=1#part". Addresses without a
// scheme ("host/path"), rooted paths ("/path"), scheme-relative ones ("//host/path", whose scheme
// is given as "http") and the forms "http:/path" and "mailto:name" are understood as well. Text
// before "://" is a scheme only when it is a scheme name (a letter, then letters, digits, "+",
// "-" or "."), so that an address quoted in a query does not count as the scheme.
TUrlParts ParseURL(std::string_view url);

// The port a scheme connects to when the address names none: "443" for https (in any letter
// case), "80" for everything else.
std::string DefaultPort(std::string_view scheme);

// A path and query as they may stand in a request line: blanks, control bytes and bytes above
// 0x7E become "%XX" with upper-case hex digits ("/caf\xE9 x" gives "/caf%E9%20x"). A "%" is kept
// as it is, so that escapes already in the text are not escaped a second time.
std::string EncodeRequestTarget(std::string_view target);

// True when s holds a byte below 0x20 or the byte 0x7F.
bool HasControlBytes(std::string_view s);

// An address as a browser reads it: blanks and control bytes below 0x20 at either end are cut
// off, and tabs and line breaks inside are removed (" http://a.test/x\ty\n" gives
// "http://a.test/xy"). Other control bytes stay, for HasControlBytes to refuse.
std::string TrimAddress(std::string_view url);
// The text with its %-escapes decoded ("a%20b" gives "a b"); a "%" without two hex digits
// after it stays as it is.
std::string PercentDecoded(std::string_view text);

// The 1-based position at which the last occurrence of sub in s begins; 0 when there is none
// (and for an empty sub).
std::size_t LastPos(std::string_view sub, std::string_view s);

// Replaces the extension of name (everything after its last dot) with ext, or appends "." and
// ext when name has no dot.
void ChangeExt(std::string& name, std::string_view ext);

// Standard Base64 on one line, padded with "=".
std::string Base64Encode(std::string_view data);

// "Tue, 08 Dec 2026 20:52:54" for a date-time counted in days since 30 December 1899 (the
// fraction is the time of day). The value is formatted as given, without a time-zone
// conversion. Values outside the years 1 to 9999 (or not finite) give an empty text.
std::string HttpDateText(double dateTime);

// Upper- and lower-casing of ASCII letters only; other bytes stay as they are.
using sys::LowerAscii;
using sys::UpperAscii;

}  // namespace http
