#pragma once
// Judging what the browser sent to the loopback listener: the request line,
// the path and the callback's query against the state the sign-in expects.
// Pure; any thread.
#include <string>
#include <string_view>

namespace kelm::selvo {

struct CallbackVerdict {
  enum class Kind {
    kNotFound,    // not a GET with a target, or another path: 404 page, keep waiting
    kUnparsable,  // the target is no URL: no reply, the wait ends with `error`
    kRejected,    // error=, wrong state or no code: 400 page, the wait ends with `error`
    kAccepted,    // 200 page, the wait ends with `code` and `state`
  };
  Kind kind = Kind::kNotFound;
  std::string error;
  std::string code;
  std::string state;
};

// `request` is the received text, already decoded as UTF-8. `expected_state`
// is compared byte for byte, untrimmed.
CallbackVerdict judge_callback_request(std::string_view request, std::string_view expected_state);

}  // namespace kelm::selvo
