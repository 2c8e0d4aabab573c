#pragma once
// A HOME for an agent run against a model stand-in (model_api_stand_in.h):
// .claude/settings.json whose apiKeyHelper prints a made-up key, a folder
// for TMPDIR, and the environment that points the agent at the stand-in and
// keeps it off every outside host. Works for the real agent and for
// fake-claude, whose model mode FAKE_CLAUDE_MODEL_API turns on.
#include <filesystem>
#include <string>
#include <vector>

namespace kelm::testing {

struct AgentEnvironment {
  std::vector<std::string> set;    // "NAME=value" entries
  std::vector<std::string> unset;  // names to remove from the inherited environment
};

// Creates `home` and its files; `model_url` is the stand-in's base URL.
AgentEnvironment prepare_agent_home(const std::filesystem::path& home,
                                    const std::string& model_url);

// The real agent program that make deps installs (tests/real-agent), or an
// empty path with the reason in `why` when it is not there or not runnable.
std::filesystem::path real_agent_program(std::string& why);

}  // namespace kelm::testing
