#pragma once
// Drives the real shell in this process: a GTK main window with its web view
// on the test page, and helpers that run the GTK loop until a condition holds
// or a generous time-out passes. GUI thread (the test's main thread) only.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/embedded_file.h"
#include "shell/shell.h"
#include "temp_dir.h"

namespace kelm::testing {

// Iterates the default main context until `done` or the time-out.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs `body` as an async function in the page (it may await) and returns the
// JSON text of its result, or "error: <message>".
std::string run_js(WebKitWebView* view, const std::string& body);

// brotli-compressed files made with the brotli tool, kept alive for a table.
class CompressedFiles {
 public:
  explicit CompressedFiles(const std::vector<std::pair<std::string, std::string>>& plain);
  std::span<const config::EmbeddedFile> files() const { return files_; }

 private:
  std::vector<std::pair<std::string, std::vector<unsigned char>>> stored_;
  std::vector<config::EmbeddedFile> files_;
};

// The page of the window tests: a tiny __kelmIpc that records what arrives.
extern const char* kTestPage;
extern const char* kTestScript;

}  // namespace kelm::testing
