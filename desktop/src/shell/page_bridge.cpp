#include "shell/page_bridge.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>

#include "shell/asset_scheme.h"
#include "shell/gui_executor.h"
#include "shell_api/json_text.h"

namespace kelm::shell {

using nlohmann::json;

namespace {

std::string dump(const nlohmann::ordered_json& value) { return json_text(value); }

// Replies longer than this reach the page as JSON text.
constexpr std::size_t kLongReplyBytes = 64 * 1024;

// One unanswered page call. Owns a reference to the reply and to the page's
// script context; both are released on the GUI thread. An answer that was
// never given is sent as an error when the last copy of the callback goes.
class PendingReply {
 public:
  // Takes its own references because the answer may come long after the signal handler has
  // returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string cmd)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        cmd_(std::move(cmd)) {}

  // The last holder may let go on any thread, so the members are copied into a task that does the
  // WebKit work. That task must not capture `this`, which is gone by the time it runs.
  ~PendingReply() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    const bool answered = answered_.load();
    std::string cmd = cmd_;
    run_on_gui_thread([reply, context, answered, cmd] {
      if (!answered) {
        spdlog::error("command {} ended without an answer", cmd);
        send(reply, context, {{"ok", false}, {"error", "command " + cmd + " gave no answer"}});
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(CommandResult result) {
    if (answered_.exchange(true)) {
      spdlog::error("command {} answered twice; the second answer is dropped", cmd_);
      return;
    }
    std::string text;
    if (result) {
      text = "{\"ok\":true,\"value\":";
      text += json_text(*result);
      text += '}';
    } else {
      text = dump({{"ok", false}, {"error", result.error().message}});
    }
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
    run_on_gui_thread([reply, context, text = std::move(text)] {
      send_text(reply, context, text);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  static void send(WebKitScriptMessageReply* reply, JSCContext* context,
                   const nlohmann::ordered_json& envelope) {
    send_text(reply, context, dump(envelope));
  }

  // A long reply goes as its text, which the page parses itself: built as a
  // value here, it would be copied into the page value by value.
  static void send_text(WebKitScriptMessageReply* reply, JSCContext* context,
                        const std::string& text) {
    JSCValue* value =
        text.size() > kLongReplyBytes ? nullptr : jsc_value_new_from_json(context, text.c_str());
    if (value == nullptr) value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string cmd_;
  std::atomic<bool> answered_{false};
};

}  // namespace

PageBridge::PageBridge(WebKitWebView* view, WebKitUserContentManager* content, Handler handler)
    : view_(view), content_(content), handler_(std::move(handler)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "kelm", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::kelm", G_CALLBACK(on_message),
                   this);
}

PageBridge::~PageBridge() {
  // Without this, a later message would call on_message() with a deleted bridge.
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, "kelm");
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  char* text = jsc_value_to_json(value, 0);
  // Parsing does not throw: bad JSON gives a discarded value, which is not an object and so ends
  // up with an empty name.
  json message = json::parse(text != nullptr ? text : "", nullptr, false);
  g_free(text);
  const auto cmd = message.is_object() ? message.find("cmd") : message.end();
  const std::string name = cmd != message.end() && cmd->is_string() ? cmd->get<std::string>() : "";
  // Created before the checks, so that refused calls are answered too.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), name);
  // Tested for each message, since the view may have moved to another page since the last one.
  if (!is_asset_uri(webkit_web_view_get_uri(self->view_))) {
    spdlog::warn("refused a command from a page outside the embedded files");
    pending->answer(fail("commands are accepted only from the embedded page"));
    return TRUE;
  }
  // Covers bad JSON, a non-object, and a missing, non-string or empty "cmd". Past this point
  // `message` is known to be an object, which the lookup of "args" relies on.
  if (name.empty()) {
    pending->answer(fail("malformed command: expected {cmd, args}"));
    return TRUE;
  }
  const auto args = message.find("args");
  // Missing and null arguments both become an empty object: {"cmd": "x"} reaches the handler with
  // {}.
  const json arguments = args != message.end() && !args->is_null() ? *args : json::object();
  try {
    self->handler_(name, arguments,
                   [pending](CommandResult result) { pending->answer(std::move(result)); });
  } catch (const std::exception& error) {
    // If the handler had already answered before it threw, answer() logs this second one and drops
    // it.
    pending->answer(fail(name + ": " + error.what()));
  }
  return TRUE;
}

void PageBridge::deliver_batch(std::string list, std::function<void()> done) {
  if (!is_asset_uri(webkit_web_view_get_uri(view_))) {
    done();
    return;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // The string's own bytes and its terminating NUL become the GVariant's,
  // trusted: a batch of a MiB is neither copied nor checked again on the
  // GUI thread.
  auto* text = new std::string(std::move(list));
  GVariant* argument = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, text);
  g_variant_builder_add(&builder, "{sv}", "list", argument);
  // Held here, not handed over floating: the view only reads the arguments
  // and leaves a floating one alive, which kept every batch ever sent.
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> arguments(
      g_variant_ref_sink(g_variant_builder_end(&builder)), &g_variant_unref);
  webkit_web_view_call_async_javascript_function(
      view_, "if (window.__kelmIpc) window.__kelmIpc.deliverBatch(list);", -1, arguments.get(),
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr) {
          spdlog::debug("event delivery failed: {}", error->message);
          g_error_free(error);
        }
        if (value != nullptr) g_object_unref(value);
        (*finished)();
      },
      new std::function<void()>(std::move(done)));
}

}  // namespace kelm::shell
