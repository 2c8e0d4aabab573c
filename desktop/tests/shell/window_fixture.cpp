/*
 * Turns the GTK main loop by hand, so that a test on the GUI thread can wait for work that
 * finishes only through that loop. run_js builds on spin_until: it starts an asynchronous script
 * call and spins until the callback has stored the result. The compressed files, page and script
 * below are the input for a window under test, and the script leaves globals that run_js can read
 * back.
 */
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kelm::testing {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps this from blocking when no event is pending, so the deadline is still checked;
    // the short sleep then keeps the loop from taking a whole core.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

std::string run_js(WebKitWebView* view, const std::string& body) {
  struct Call {
    bool done = false;
    std::string result;
  } call;
  // The callback writes into `call` on this stack frame, so the function must not return before
  // `done` is set.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr) {
          call->result = std::string("error: ") + error->message;
          g_error_free(error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          call->result = json != nullptr ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        }
        call->done = true;
      },
      &call);
  if (!spin_until([&] { return call.done; })) {
    // The callback still points at `call`; keep the loop running until it lands.
    spin_until([&] { return call.done; }, std::chrono::hours(1));
    return "error: time-out";
  }
  return call.result;
}

CompressedFiles::CompressedFiles(const std::vector<std::pair<std::string, std::string>>& plain) {
  TempDir dir;
  for (const auto& [path, text] : plain) {
    // Each round reuses the same two file names, which is why brotli needs --force from the second
    // file on.
    const auto in = dir.write("in", text);
    const auto out = dir / "out.br";
    const std::string command =
        "brotli --quality=5 --force --output=" + out.string() + " " + in.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(out, std::ios::binary);
    stored_.emplace_back(path, std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                                          std::istreambuf_iterator<char>()));
  }
  // A second loop, because the entries hold raw pointers into stored_, which must have stopped
  // growing by then.
  for (const auto& [path, bytes] : stored_) files_.push_back({path, bytes.data(), bytes.size()});
}

const char* kTestPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>kelm</title>
<script type="module" crossorigin src="/assets/index-test0000.js"></script>
</head><body><div id="root"></div></body></html>
)";

// __calls counts batches and __got single messages. __ready is set last, so once it is true the
// receiver and call() exist.
const char* kTestScript = R"(
window.__got = [];
window.__calls = 0;
window.__kelmIpc = {
  deliver(m) { window.__got.push(typeof m === 'string' ? JSON.parse(m) : m); },
  deliverBatch(list) {
    window.__calls += 1;
    (typeof list === 'string' ? JSON.parse(list) : list).forEach((m) => window.__kelmIpc.deliver(m));
  },
};
window.call = (cmd, args) => window.webkit.messageHandlers.kelm.postMessage({ cmd, args });
document.getElementById('root').textContent = 'ready';
window.__ready = true;
)";

}  // namespace kelm::testing
