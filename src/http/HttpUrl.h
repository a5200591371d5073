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
    std::string Path;  // from the first "/" after the host on, query included

    bool operator==(const TUrlParts&) const = default;
};

// Splits an address such as "http://user:pass@host:8080/dir/page?q=1". Addresses without a
// scheme ("host/path"), rooted paths ("/path") and the forms "http:/path" and "mailto:name"
// are understood as well.
TUrlParts ParseURL(std::string_view url);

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
