/*
 * Turns a status, a title and a message into one complete HTTP response that can be sent as it
 * stands. The HTML body is formatted first because the header needs its length. The ReplyPage
 * overload forwards to the three-text one, so the fixed pages share a single template.
 */
#include "selvo/callback_reply.h"

#include <fmt/format.h>

namespace kelm::selvo {

// The pages are const, which alone would give them internal linkage; the extern declarations in
// the included header make them visible to other sources. Their views point at string literals, so
// they stay valid for the whole run.
const ReplyPage kSignedInPage{"200 OK", "Готово",
                              "Вход выполнен. Можно закрыть эту вкладку и вернуться в kelm."};
const ReplyPage kSignInFailedPage{"400 Bad Request", "Вход не выполнен",
                                  "Вернитесь в kelm и попробуйте войти ещё раз."};
const ReplyPage kNotFoundPage{"404 Not Found", "Not found",
                              "This local endpoint only handles the Dravo callback."};

namespace {

// This text reaches fmt as an argument, not as part of the format string, so its CSS braces stay
// single. Moved into the template, each would have to be doubled.
constexpr std::string_view kStyle =
    ":root { color-scheme: dark; font-family: -apple-system, BlinkMacSystemFont, \"SF Pro Text\", "
    "\"Segoe UI\", system-ui, sans-serif; background: #15171c; color: #f3f3f6; }\n"
    "body { margin: 0; min-height: 100vh; display: grid; place-items: center; "
    "background: #15171c; }\n"
    "main { width: min(100% - 32px, 480px); border: 1px solid rgba(255, 255, 255, 0.08); "
    "border-radius: 15px; background: rgba(255, 255, 255, 0.045); padding: 36px; "
    "text-align: center; }\n"
    ".mark { width: 52px; height: 52px; margin: 0 auto 20px; border-radius: 14px; display: grid; "
    "place-items: center; background: linear-gradient(120deg, #2f7bff, #5a4dff); color: white; "
    "font-size: 26px; font-weight: 800; }\n"
    "h1 { margin: 0 0 10px; font-size: clamp(24px, 5vw, 34px); line-height: 1.1; }\n"
    "p { margin: 0; color: #9b9ba3; font-size: 15px; line-height: 1.55; }\n";

}  // namespace

// Title and message land directly in the markup, so a "<" or "&" in them is read as HTML; callers
// must pass text that is already valid there.
std::string render_callback_reply(std::string_view status, std::string_view title,
                                  std::string_view message) {
  const std::string_view mark = status.starts_with("200") ? "✓" : "!";
  const std::string body = fmt::format(
      "<!doctype html>\n"
      "<html lang=\"ru\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>{0}</title>\n"
      "<style>\n{1}</style>\n"
      "</head>\n"
      "<body>\n"
      "<main>\n"
      "<div class=\"mark\">{2}</div>\n"
      "<h1>{0}</h1>\n"
      "<p>{3}</p>\n"
      "</main>\n"
      "</body>\n"
      "</html>\n",
      title, kStyle, mark, message);
  // body.size() counts bytes, which is what content-length requires. Cyrillic letters take two
  // bytes each in UTF-8, so a character count would cut the page short.
  return fmt::format(
      "HTTP/1.1 {}\r\n"
      "content-type: text/html; charset=utf-8\r\n"
      "content-length: {}\r\n"
      "connection: close\r\n"
      "\r\n"
      "{}",
      status, body.size(), body);
}

std::string render_callback_reply(const ReplyPage& page) {
  return render_callback_reply(page.status, page.title, page.message);
}

}  // namespace kelm::selvo
