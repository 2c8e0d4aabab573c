#include "agent.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "io.h"
#include "model_client.h"
#include "session_store.h"
#include "tools.h"

namespace fake_claude {
namespace {

using nlohmann::json;

// How long the agent takes to save a changed permission mode after an
// allowed ExitPlanMode. The real agent writes its transcript a moment after
// the tool's result, so a child killed right after the allow comes back in
// plan mode when resumed without --permission-mode.
constexpr std::chrono::milliseconds kModeSaveLag{300};

// Rounds of model calls and tool uses in one turn before the fake gives up.
constexpr int kMaxModelRounds = 50;

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string random_uuid() {
  std::random_device device;
  std::mt19937_64 bits(device());
  const char* hex = "0123456789abcdef";
  std::string id = "xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx";
  for (char& c : id) {
    if (c == 'x') c = hex[bits() % 16];
  }
  return id;
}

struct Directive {
  std::string word;  // "say", "tool", "tool_json", "error", "usage", "stderr", "exit", "hang"
  std::string rest;
};

std::vector<Directive> directives_of(const std::string& text) {
  std::vector<Directive> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 2 || line[0] != '/') continue;
    const auto space = line.find(' ');
    out.push_back({line.substr(1, space == std::string::npos ? std::string::npos : space - 1),
                   space == std::string::npos ? "" : line.substr(space + 1)});
  }
  return out;
}

// The outcome of one tool use.
struct ToolOutcome {
  bool stdin_closed = false;
  json result_block;     // the tool_result block that goes back to the model
  bool printed = false;  // its user line is out already
};

class Agent {
 public:
  explicit Agent(AgentOptions options)
      : options_(std::move(options)), store_(options_.session_id) {}

  int run() {
    if (options_.resumed && !restore()) return 1;
    for (;;) {
      auto message = next_user_message();
      if (!message) break;
      turn(*message);
      if (stdin_closed_) break;
    }
    out().flush();
    return last_result_error_ ? 1 : 0;
  }

 private:
  bool model_mode() const { return !options_.model_url.empty(); }

  // Takes the saved conversation of a resumed session. In model mode an
  // unknown one ends the run as the real agent's does; scripted runs resume
  // any id.
  bool restore() {
    auto saved = store_.load();
    if (!saved) {
      if (!model_mode()) return true;
      const std::string why = "No conversation found with session ID: " + options_.session_id;
      err().line(why);
      err().flush();
      print({{"type", "result"},
             {"subtype", "error_during_execution"},
             {"is_error", true},
             {"session_id", options_.session_id},
             {"errors", json::array({why})}});
      out().flush();
      return false;
    }
    messages_ = saved->messages;
    if (!options_.mode_given) permission_mode_ = saved->permission_mode;
    return true;
  }

  void save() const { store_.save({permission_mode_, messages_}); }

  // The next stdin line of type "user", logging every line; messages that
  // arrived while a turn waited for a permission answer come first.
  std::optional<json> next_user_message() {
    if (!queued_.empty()) {
      json message = std::move(queued_.front());
      queued_.pop_front();
      return message;
    }
    for (;;) {
      auto message = next_message();
      if (!message) return std::nullopt;
      if (message->value("type", "") == "user") return message;
    }
  }

  std::optional<json> next_message() {
    out().flush();
    auto line = in().next();
    if (!line) {
      stdin_closed_ = true;
      return std::nullopt;
    }
    log_stdin_line(*line);
    auto message = json::parse(*line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return json::object();
    return message;
  }

  // Waits for the control_response of `request_id`; none when stdin closed.
  std::optional<json> await_decision(const std::string& request_id) {
    for (;;) {
      auto message = next_message();
      if (!message) return std::nullopt;
      const auto type = message->value("type", "");
      if (type == "user") {
        queued_.push_back(std::move(*message));
        continue;
      }
      if (type != "control_response") continue;
      const json& response = (*message)["response"];
      if (!response.is_object() || response.value("request_id", "") != request_id) continue;
      return response.value("response", json::object());
    }
  }

  static json content_of(const json& message) {
    const json& content = message["message"]["content"];
    return content.is_array() ? content : json::array();
  }

  static std::string text_of(const json& message) {
    std::string text;
    for (const auto& block : content_of(message)) {
      if (block.is_object() && block.value("type", "") == "text") {
        if (!text.empty()) text.push_back('\n');
        text += block.value("text", "");
      }
    }
    return text;
  }

  void print(const json& line) { out().line(dump(line)); }

  void assistant_block(const json& block) {
    print({{"type", "assistant"},
           {"session_id", options_.session_id},
           {"message",
            {{"id", "msg_" + std::to_string(turn_)},
             {"role", "assistant"},
             {"model", "fake-model"},
             {"content", json::array({block})},
             {"usage", {{"input_tokens", 1}, {"output_tokens", 1}}}}}});
  }

  static json result_block(const std::string& tool_use_id, const std::string& content,
                           std::optional<bool> is_error) {
    json block = {{"type", "tool_result"}, {"tool_use_id", tool_use_id}, {"content", content}};
    if (is_error) block["is_error"] = *is_error;
    return block;
  }

  void print_tool_result(const json& block) {
    print({{"type", "user"},
           {"session_id", options_.session_id},
           {"message", {{"role", "user"}, {"content", json::array({block})}}}});
  }

  // What an allowed tool use gives back: scripted runs only say what ran;
  // model mode runs Bash for real, as the real agent does.
  json allowed_result(const std::string& id, const std::string& name, const json& input) {
    if (name == "Bash") {
      const std::string command = input.is_object() ? input.value("command", "") : "";
      if (!model_mode()) return result_block(id, "ran: " + command, false);
      return result_block(id, run_shell(command), false);
    }
    if (name == "AskUserQuestion") return result_block(id, answered_questions_text(input), {});
    if (name == "ExitPlanMode") {
      permission_mode_ = "default";
      print({{"type", "system"},
             {"subtype", "status"},
             {"permissionMode", permission_mode_},
             {"session_id", options_.session_id}});
      return result_block(id, kExitPlanModeApproved, {});
    }
    return result_block(id, "ok", false);
  }

  // One tool use whose assistant line is already printed: refused in plan
  // mode, run at once, or asked for with a control_request.
  ToolOutcome use_tool(const std::string& id, const std::string& name, const json& input) {
    if (!needs_permission(name, input)) return {false, allowed_result(id, name, input), false};
    if (permission_mode_ == "plan" && !allowed_in_plan_mode(name)) {
      print({{"type", "system"},
             {"subtype", "permission_denied"},
             {"tool_name", name},
             {"tool_use_id", id},
             {"message", kPlanModeRefusal},
             {"session_id", options_.session_id}});
      return {false, result_block(id, kPlanModeRefusal, true), false};
    }
    // The real agent's request ids are uuids, so an answer meant for an
    // earlier child of the same session never matches; scripted runs number
    // theirs for the tests that name them.
    ++asked_;
    const std::string request_id =
        model_mode() ? random_uuid()
                     : "req-" + std::to_string(turn_) + "-" + std::to_string(asked_);
    print({{"type", "control_request"},
           {"request_id", request_id},
           {"request",
            {{"subtype", "can_use_tool"},
             {"tool_name", name},
             {"input", name == "ExitPlanMode" ? json::object() : input},
             {"tool_use_id", id}}}});
    auto decision = await_decision(request_id);
    if (!decision) {
      return {true,
              result_block(id,
                           "Tool permission request failed: AbortError: Tool permission "
                           "stream closed before response received",
                           true),
              false};
    }
    if (decision->value("behavior", "") != "allow") {
      return {false, result_block(id, decision->value("message", "denied"), true), false};
    }
    const json updated = decision->value("updatedInput", json::object());
    json block = allowed_result(id, name, updated);
    if (name == "ExitPlanMode") {
      print_tool_result(block);
      out().flush();
      std::this_thread::sleep_for(kModeSaveLag);
      save();
      return {false, std::move(block), true};
    }
    return {false, std::move(block), false};
  }

  // Prints a tool use and its result; false when stdin closed meanwhile.
  bool scripted_tool_use(const std::string& name, const json& input) {
    ++tools_;
    const std::string id =
        options_.unique_tool_ids
            ? "toolu_" + std::to_string(::getpid()) + "_" + std::to_string(++tools_in_process_)
            : "toolu_" + std::to_string(turn_) + "_" + std::to_string(tools_);
    assistant_block({{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}});
    ToolOutcome outcome = use_tool(id, name, input);
    if (!outcome.printed) print_tool_result(outcome.result_block);
    return !outcome.stdin_closed;
  }

  void print_init() {
    print({{"type", "system"},
           {"subtype", "init"},
           {"session_id", options_.session_id},
           {"model", "fake-model"},
           {"permissionMode", permission_mode_},
           {"slash_commands", json::array({"init", "compact", "review"})},
           {"tools", json::array({"Bash", "Read", "Edit"})}});
  }

  struct TurnEnd {
    std::string text;
    bool is_error = false;
    long long input_tokens = 0;
    long long output_tokens = 0;
  };

  void print_result(const TurnEnd& end) {
    print({{"type", "result"},
           {"subtype", "success"},
           {"is_error", end.is_error},
           {"result", end.text},
           {"session_id", options_.session_id},
           {"num_turns", 1},
           {"usage",
            {{"input_tokens", end.input_tokens},
             {"output_tokens", end.output_tokens},
             {"cache_creation_input_tokens", 0},
             {"cache_read_input_tokens", 0}}}});
    out().flush();
    last_result_error_ = end.is_error;
  }

  void turn(const json& message) {
    ++turn_;
    tools_ = 0;
    asked_ = 0;
    print_init();
    // The mode goes into the saved conversation with the user's message.
    messages_.push_back({{"role", "user"}, {"content", content_of(message)}});
    save();
    print_result(model_mode() ? model_turn() : scripted_turn(text_of(message)));
    save();
  }

  TurnEnd scripted_turn(const std::string& text) {
    auto directives = directives_of(text);
    TurnEnd end{"echo: " + text, false, 100 + static_cast<long long>(text.size()), 10};
    if (directives.empty()) assistant_block({{"type", "text"}, {"text", end.text}});
    for (const auto& d : directives) {
      if (d.word == "say") {
        end.text = d.rest;
        assistant_block({{"type", "text"}, {"text", d.rest}});
      } else if (d.word == "tool" || d.word == "tool_json") {
        json input = {{"command", d.rest}, {"description", "run"}};
        std::string name = "Bash";
        if (d.word == "tool_json") {
          const auto space = d.rest.find(' ');
          name = d.rest.substr(0, space);
          input = space == std::string::npos
                      ? json::object()
                      : json::parse(d.rest.substr(space + 1), nullptr, false);
          if (input.is_discarded()) input = json::object();
        }
        if (!scripted_tool_use(name, input)) {
          // The agent makes one more model call after a failed permission
          // stream, then ends the turn.
          end.text = "The tool permission stream closed.";
          assistant_block({{"type", "text"}, {"text", end.text}});
          break;
        }
      } else if (d.word == "error") {
        end.is_error = true;
        end.text = d.rest;
      } else if (d.word == "usage") {
        std::istringstream numbers(d.rest);
        numbers >> end.input_tokens >> end.output_tokens;
      } else if (d.word == "stderr") {
        err().line(d.rest);
        err().flush();
      } else if (d.word == "exit") {
        out().flush();
        std::_Exit(std::atoi(d.rest.c_str()));
      } else if (d.word == "hang") {
        out().flush();
        for (;;) pause();
      }
    }
    return end;
  }

  // Model calls until the model answers without a tool use; each tool use
  // is run (or asked for) and its result goes back in the next call.
  TurnEnd model_turn() {
    TurnEnd end;
    for (int round = 0; round < kMaxModelRounds; ++round) {
      out().flush();
      const ModelReply reply = call_model(options_.model_url, {{"model", "fake-model"},
                                                               {"max_tokens", 4096},
                                                               {"stream", true},
                                                               {"messages", messages_}});
      end.input_tokens += reply.input_tokens;
      end.output_tokens += reply.output_tokens;
      if (reply.status != 200) {
        end.text = model_error_text(reply, options_.model_url);
        end.is_error = true;
        assistant_block({{"type", "text"}, {"text", end.text}});
        return end;
      }
      messages_.push_back({{"role", "assistant"}, {"content", reply.blocks}});
      json results = json::array();
      for (const auto& block : reply.blocks) {
        assistant_block(block);
        if (block.value("type", "") == "text") end.text = block.value("text", "");
        if (block.value("type", "") != "tool_use") continue;
        ToolOutcome outcome = use_tool(block.value("id", ""), block.value("name", ""),
                                       block.value("input", json::object()));
        if (!outcome.printed) print_tool_result(outcome.result_block);
        results.push_back(std::move(outcome.result_block));
        if (outcome.stdin_closed) stdin_closed_ = true;
      }
      if (results.empty()) return end;
      messages_.push_back({{"role", "user"}, {"content", results}});
    }
    end.text = "fake-claude: too many model rounds in one turn";
    end.is_error = true;
    return end;
  }

  AgentOptions options_;
  SessionStore store_;
  std::string permission_mode_ = options_.permission_mode;
  json messages_ = json::array();
  std::deque<json> queued_;
  int turn_ = 0;
  int tools_ = 0;
  int tools_in_process_ = 0;  // never reset: the unique ids' counter
  int asked_ = 0;
  bool stdin_closed_ = false;
  bool last_result_error_ = false;
};

}  // namespace

AgentOptions agent_options_from_args(const std::vector<std::string>& args) {
  AgentOptions options;
  const char* model_api = std::getenv("FAKE_CLAUDE_MODEL_API");
  const char* base_url = std::getenv("ANTHROPIC_BASE_URL");
  if (model_api && std::string(model_api) == "1" && base_url && *base_url) {
    options.model_url = base_url;
  }
  const char* unique_ids = std::getenv("FAKE_CLAUDE_UNIQUE_TOOL_IDS");
  options.unique_tool_ids = unique_ids && std::string(unique_ids) == "1";
  const char* env = std::getenv("FAKE_CLAUDE_SESSION_ID");
  if (env && *env) {
    options.session_id = env;
  } else {
    // A new conversation of the real agent has an id of its own; scripted
    // runs keep one fixed id that tests may name.
    options.session_id =
        options.model_url.empty() ? "00000000-0000-4000-8000-000000000001" : random_uuid();
  }
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--resume") {
      options.session_id = args[i + 1];
      options.resumed = true;
    }
    if (args[i] == "--permission-mode") {
      options.permission_mode = args[i + 1];
      options.mode_given = true;
    }
  }
  return options;
}

int run_agent(const AgentOptions& options) { return Agent(options).run(); }

}  // namespace fake_claude
