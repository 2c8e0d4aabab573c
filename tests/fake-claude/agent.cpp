#include "agent.h"

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "io.h"

namespace fake_claude {
namespace {

using nlohmann::json;

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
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

bool read_only_command(const std::string& command) {
  return command == "ls" || command.rfind("ls ", 0) == 0 || command.rfind("echo ", 0) == 0;
}

class Agent {
 public:
  explicit Agent(AgentOptions options) : options_(std::move(options)) {}

  int run() {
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

  static std::string text_of(const json& message) {
    std::string text;
    const json& content = message["message"]["content"];
    if (!content.is_array()) return text;
    for (const auto& block : content) {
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

  void tool_result(const std::string& tool_use_id, const std::string& content, bool is_error) {
    print({{"type", "user"},
           {"session_id", options_.session_id},
           {"message",
            {{"role", "user"},
             {"content", json::array({{{"type", "tool_result"},
                                       {"tool_use_id", tool_use_id},
                                       {"content", content},
                                       {"is_error", is_error}}})}}}});
  }

  // One tool use: the assistant's tool_use line, the permission request when
  // the tool needs one, then the tool result. False when stdin closed.
  bool tool_use(const std::string& name, const json& input) {
    const std::string id = "toolu_" + std::to_string(turn_) + "_" + std::to_string(++tools_);
    assistant_block({{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}});
    const std::string command = input.is_object() ? input.value("command", "") : "";
    if (name == "Bash" && read_only_command(command)) {
      tool_result(id, "ran: " + command, false);
      return true;
    }
    const std::string request_id = "req-" + std::to_string(turn_) + "-" + std::to_string(tools_);
    print({{"type", "control_request"},
           {"request_id", request_id},
           {"request",
            {{"subtype", "can_use_tool"},
             {"tool_name", name},
             {"input", name == "ExitPlanMode" ? json::object() : input},
             {"tool_use_id", id}}}});
    auto decision = await_decision(request_id);
    if (!decision) {
      tool_result(id,
                  "Tool permission request failed: AbortError: Tool permission stream closed "
                  "before response received",
                  true);
      return false;
    }
    if (decision->value("behavior", "") == "allow") {
      json updated = decision->value("updatedInput", json::object());
      const std::string ran = updated.is_object() ? updated.value("command", "") : "";
      tool_result(id, ran.empty() ? "ok" : "ran: " + ran, false);
    } else {
      tool_result(id, decision->value("message", "denied"), true);
    }
    return true;
  }

  void turn(const json& message) {
    ++turn_;
    tools_ = 0;
    print({{"type", "system"},
           {"subtype", "init"},
           {"session_id", options_.session_id},
           {"model", "fake-model"},
           {"permissionMode", options_.permission_mode},
           {"slash_commands", json::array({"init", "compact", "review"})},
           {"tools", json::array({"Bash", "Read", "Edit"})}});
    const std::string text = text_of(message);
    auto directives = directives_of(text);
    std::string final_text = "echo: " + text;
    bool is_error = false;
    long long input_tokens = 100 + static_cast<long long>(text.size());
    long long output_tokens = 10;
    if (directives.empty()) assistant_block({{"type", "text"}, {"text", final_text}});
    for (const auto& d : directives) {
      if (d.word == "say") {
        final_text = d.rest;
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
        if (!tool_use(name, input)) {
          // The agent makes one more model call after a failed permission
          // stream, then ends the turn.
          final_text = "The tool permission stream closed.";
          assistant_block({{"type", "text"}, {"text", final_text}});
          break;
        }
      } else if (d.word == "error") {
        is_error = true;
        final_text = d.rest;
      } else if (d.word == "usage") {
        std::istringstream numbers(d.rest);
        numbers >> input_tokens >> output_tokens;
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
    print({{"type", "result"},
           {"subtype", "success"},
           {"is_error", is_error},
           {"result", final_text},
           {"session_id", options_.session_id},
           {"num_turns", 1},
           {"usage",
            {{"input_tokens", input_tokens},
             {"output_tokens", output_tokens},
             {"cache_creation_input_tokens", 0},
             {"cache_read_input_tokens", 0}}}});
    out().flush();
    last_result_error_ = is_error;
  }

  AgentOptions options_;
  std::deque<json> queued_;
  int turn_ = 0;
  int tools_ = 0;
  bool stdin_closed_ = false;
  bool last_result_error_ = false;
};

}  // namespace

AgentOptions agent_options_from_args(const std::vector<std::string>& args) {
  AgentOptions options;
  const char* env = std::getenv("FAKE_CLAUDE_SESSION_ID");
  options.session_id = env ? env : "00000000-0000-4000-8000-000000000001";
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--resume") options.session_id = args[i + 1];
    if (args[i] == "--permission-mode") options.permission_mode = args[i + 1];
  }
  return options;
}

int run_agent(const AgentOptions& options) { return Agent(options).run(); }

}  // namespace fake_claude
