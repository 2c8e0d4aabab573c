#pragma once
// The small HTML pages the loopback listener answers the browser with.
// Pure functions; any thread.
#include <string>
#include <string_view>

namespace kelm::selvo {

struct ReplyPage {
  std::string_view status;  // "200 OK"
  std::string_view title;
  std::string_view message;
};

// The callback was accepted.
extern const ReplyPage kSignedInPage;
// The callback carried an error, a wrong state or no code.
extern const ReplyPage kSignInFailedPage;
// Any other request.
extern const ReplyPage kNotFoundPage;

// The complete HTTP/1.1 response: status line, content-type, content-length,
// connection: close, and the HTML document. The mark is "✓" when the status
// begins with "200", else "!". The texts are inserted unchanged.
std::string render_callback_reply(std::string_view status, std::string_view title,
                                  std::string_view message);
std::string render_callback_reply(const ReplyPage& page);

}  // namespace kelm::selvo
