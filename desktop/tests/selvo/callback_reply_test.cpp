/*
 * Compares rendered callback replies with full HTTP responses, headers included. The 404 page is
 * written out as the reference, and the expected bodies of the other pages are made from it by
 * swapping texts, so a change to the shared markup needs an edit in one place. The last test
 * passes the status and texts directly to show what the mark depends on.
 */
#include "selvo/callback_reply.h"

#include <gtest/gtest.h>

namespace kelm::selvo {
namespace {

// The 404 page, byte for byte.
constexpr std::string_view kNotFoundBody =
    "<!doctype html>\n"
    "<html lang=\"ru\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Not found</title>\n"
    "<style>\n"
    ":root { color-scheme: dark; font-family: -apple-system, BlinkMacSystemFont, \"SF Pro Text\", "
    "\"Segoe UI\", system-ui, sans-serif; background: #15171c; color: #f3f3f6; }\n"
    "body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: "
    "#15171c; }\n"
    "main { width: min(100% - 32px, 480px); border: 1px solid rgba(255, 255, 255, 0.08); "
    "border-radius: 15px; background: rgba(255, 255, 255, 0.045); padding: 36px; text-align: "
    "center; }\n"
    ".mark { width: 52px; height: 52px; margin: 0 auto 20px; border-radius: 14px; display: grid; "
    "place-items: center; background: linear-gradient(120deg, #2f7bff, #5a4dff); color: white; "
    "font-size: 26px; font-weight: 800; }\n"
    "h1 { margin: 0 0 10px; font-size: clamp(24px, 5vw, 34px); line-height: 1.1; }\n"
    "p { margin: 0; color: #9b9ba3; font-size: 15px; line-height: 1.55; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n"
    "<div class=\"mark\">!</div>\n"
    "<h1>Not found</h1>\n"
    "<p>This local endpoint only handles the Dravo callback.</p>\n"
    "</main>\n"
    "</body>\n"
    "</html>\n";

// Gives the exact header order and the blank line that ends the headers. The length is that of the
// body alone, in bytes.
std::string header_block(std::string_view status, size_t length) {
  return "HTTP/1.1 " + std::string(status) + "\r\ncontent-type: text/html; charset=utf-8\r\n" +
         "content-length: " + std::to_string(length) + "\r\nconnection: close\r\n\r\n";
}

TEST(CallbackReply, NotFoundPageIsExact) {
  EXPECT_EQ(render_callback_reply(kNotFoundPage),
            header_block("404 Not Found", kNotFoundBody.size()) + std::string(kNotFoundBody));
}

// The other pages differ from the 404 page only in status, mark and texts;
// content-length counts bytes, not characters.
TEST(CallbackReply, PagesCarryTheirTextsMarkAndByteLength) {
  struct Row {
    // A reference is enough, as the rows name page constants that outlive the table.
    const ReplyPage& page;
    std::string status, title, message, mark;
  };
  const std::vector<Row> rows = {
      {kSignedInPage, "200 OK", "Готово",
       "Вход выполнен. Можно закрыть эту вкладку и вернуться в kelm.", "✓"},
      {kSignInFailedPage, "400 Bad Request", "Вход не выполнен",
       "Вернитесь в kelm и попробуйте войти ещё раз.", "!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    // Each row starts from a fresh copy of the 404 body, so no replacement carries over to the
    // next page.
    std::string body(kNotFoundBody);
    // Replaces every occurrence and resumes the search behind the inserted text, so the loop ends
    // even when the new text contains the old one.
    const auto replace = [&](const std::string& from, const std::string& to) {
      for (size_t at = body.find(from); at != std::string::npos;
           at = body.find(from, at + to.size())) {
        body.replace(at, from.size(), to);
      }
    };
    // The tags are part of the search text because "Not found" stands in both the title and the
    // heading; each is then swapped on its own.
    replace("<title>Not found</title>", "<title>" + row.title + "</title>");
    replace("<h1>Not found</h1>", "<h1>" + row.title + "</h1>");
    replace("<p>This local endpoint only handles the Dravo callback.</p>",
            "<p>" + row.message + "</p>");
    replace("<div class=\"mark\">!</div>", "<div class=\"mark\">" + row.mark + "</div>");
    // The size is taken after the swaps. "Готово" is 6 characters but 12 bytes, so a length
    // counted in characters would fail here.
    EXPECT_EQ(render_callback_reply(row.page), header_block(row.status, body.size()) + body);
  }
}

// Neither status belongs to a predefined page, so the mark must come from the status itself: a
// tick for 200, an exclamation mark for 500. The angle brackets keep the search from matching
// other text, such as the one in the doctype.
TEST(CallbackReply, MarkFollowsTheStatus) {
  EXPECT_NE(render_callback_reply("200 Fine", "t", "m").find(">✓<"), std::string::npos);
  EXPECT_NE(render_callback_reply("500 Oops", "t", "m").find(">!<"), std::string::npos);
}

}  // namespace
}  // namespace kelm::selvo
