/*
 * Parses addresses with libcurl's URL handle and appends queries to them as plain text. parse_url
 * escapes the input, loads it into a handle and reads back the normalised address, path and query;
 * the first failing step ends it with libcurl's text. with_query needs no handle and expects an
 * address whose fragment, if present, starts at the first "#".
 */
#include "selvo/url.h"

#include <curl/curl.h>

#include <memory>

namespace kelm::selvo {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

bool needs_escape(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
         c == '}';
}

// Works byte by byte: a space becomes %20 and "é" (C3 A9) becomes %C3%A9. "%" itself passes
// through, so escapes already present are not escaped twice.
std::string escape_like_a_browser(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (needs_escape(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Only a missing query counts as absence; every other libcurl code is an error. The returned
// string is owned at once and freed on each path.
Result<std::optional<std::string>> get_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  CURLUcode rc = curl_url_get(url, part, &raw, flags);
  CurlString owned(raw);
  if (rc == CURLUE_NO_QUERY) return std::optional<std::string>();
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  return std::optional<std::string>(owned ? owned.get() : "");
}

Result<CurlUrl> open_url(std::string_view text) {
  CurlUrl url(curl_url());
  if (!url) return fail("out of memory");
  std::string escaped = escape_like_a_browser(text);
  // Without this flag libcurl rejects schemes that it has no protocol support for.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  return url;
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
  auto url = open_url(text);
  if (!url) return tl::unexpected(url.error());
  // Drops a port that is the scheme's default, such as 443 for https.
  auto href = get_part(url->get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!href) return tl::unexpected(href.error());
  auto path = get_part(url->get(), CURLUPART_PATH, 0);
  if (!path) return tl::unexpected(path.error());
  auto query = get_part(url->get(), CURLUPART_QUERY, 0);
  if (!query) return tl::unexpected(query.error());
  ParsedUrl out;
  out.href = href->value_or("");
  out.path = path->value_or("/");
  if (out.path.empty()) out.path = "/";
  out.query = std::move(*query);
  return out;
}

std::string with_query(std::string_view href, std::string_view query) {
  // Written by hand: libcurl would re-case the percent escapes of the query.
  const size_t fragment = href.find('#');
  std::string head(href.substr(0, fragment));
  const std::string_view tail = fragment == std::string_view::npos ? "" : href.substr(fragment);
  head += head.find('?') == std::string::npos ? '?' : '&';
  head += query;
  head += tail;
  return head;
}

}  // namespace kelm::selvo
