#pragma once
// The page bridge of one web view. Page to backend: the script-message handler
// "kelm" with a reply; the page posts {cmd, args} and its promise resolves with
// {ok: true, value} or {ok: false, error: "<text>"}. Calls are taken only while
// the view shows the embedded scheme. Backend to page: deliver_batch() calls
// window.__kelmIpc.deliverBatch(list) with the messages as an argument (JSON
// text), never spliced into script text.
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

  // Hands `list`, the JSON text of an array of messages {"event": name,
  // "payload": value}, to window.__kelmIpc.deliverBatch. `done` is called once
  // the call ended, delivered or failed; at once when the view does not show
  // the embedded page.
  // The text must be valid UTF-8 (the outbox writes only that); it goes to
  // the view without a copy.
  void deliver_batch(std::string list, std::function<void()> done);

 private:
  static gboolean on_message(WebKitUserContentManager* content, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  Handler handler_;
};

}  // namespace kelm::shell
