#pragma once
// The page bridge of one web view. Page to backend: the script-message handler
// "kelm" with a reply; the page posts {cmd, args} and its promise resolves with
// {ok: true, value} or {ok: false, error: "<text>"}. Calls are taken only while
// the view shows the embedded scheme. Backend to page: deliver() calls
// window.__kelmIpc.deliver(m) with the message as an argument (JSON text),
// never spliced into script text.
//
// GUI thread only. The reply callback handed to the handler may be called
// from any thread, once; an answer never given becomes an error reply.
#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "shell_api/ports.h"

namespace kelm::shell {

class PageBridge {
 public:
  using Handler =
      std::function<void(const std::string& cmd, const nlohmann::json& args, CommandReply reply)>;

  // REQUIRES: `view` uses `content` and outlives the bridge.
  PageBridge(WebKitWebView* view, WebKitUserContentManager* content, Handler handler);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Sends one message to the page: {"event": name, "payload": value}.
  void deliver(const nlohmann::ordered_json& message);

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  Handler handler_;
};

}  // namespace kelm::shell
