// Percent-encoding of path segments and form bodies, and the status line text.
#include <cstdio>

#include "detail/http.h"

namespace tarnwick::github::detail {
namespace {

// Encodes text for URL paths and form bodies, and turns a status code into its status line text.
// The two encoders keep different characters: path_segment keeps the unreserved set tested here
// plus some delimiters, while form_body has a smaller set of its own and writes a space as "+".
// Both hand each other byte to append_escaped. They work byte by byte, so a UTF-8 character of two
// bytes becomes two escapes. No state is kept between calls.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The byte 0x2F ("/") gives "%2F". The buffer holds exactly the three characters and the
// terminator, which is enough because an unsigned char never needs more than two hex digits.
void append_escaped(std::string& out, unsigned char c) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", c);
  out += hex;
}

}  // namespace

std::string path_segment(std::string_view text) {
  std::string out;
  // The dot is unreserved, so the loop below would pass both names through unchanged. Only a whole
  // segment is matched: "a.." keeps its dots.
  if (text == "." || text == "..") {
    for (std::size_t i = 0; i < text.size(); ++i)
      out += "%2E";
    return out;
  }
  for (char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative; the cast makes it escape as
    // "%C3".
    const auto c = static_cast<unsigned char>(ch);
    // pchar = unreserved / pct-encoded / sub-delims / ":" / "@"
    constexpr std::string_view kKept = "!$&'()*+,;=:@";
    // Text is taken as not yet encoded: "a/b" gives "a%2Fb", and "%20" gives "%2520".
    if (is_unreserved(c) || kKept.find(ch) != std::string_view::npos)
      out += ch;
    else
      append_escaped(out, c);
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // "&", "=", "+" and "%" inside a name or value are escaped, so the separators added below stay
  // unambiguous: "a b+c" gives "a+b%2Bc".
  const auto encode = [](std::string& out, std::string_view text) {
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
          c == '-' || c == '.' || c == '_')
        out += ch;
      else if (c == ' ')
        out += '+';
      else
        append_escaped(out, c);
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // The output is non-empty after the first pair even when its name and value are empty, since
    // "=" is added regardless.
    if (!out.empty())
      out += '&';
    encode(out, name);
    out += '=';
    encode(out, value);
  }
  return out;
}

std::string status_text(long status) {
  static constexpr struct {
    long code;
    std::string_view phrase;
  } kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  char code[16];
  // Pads to three digits, so 0 gives "000 <unknown status code>".
  std::snprintf(code, sizeof code, "%03ld", status);
  // The number is compared, not the padded text. A code absent from the table, such as 599, falls
  // through to the placeholder.
  for (const auto& entry : kPhrases)
    if (entry.code == status)
      return std::string(code) + " " + std::string(entry.phrase);
  return std::string(code) + " <unknown status code>";
}

}  // namespace tarnwick::github::detail
