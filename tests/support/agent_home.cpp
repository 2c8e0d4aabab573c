/*
 * Builds a home folder for an agent run and finds the installed agent program. prepare_agent_home
 * writes the key helper, the settings file that names it and a temporary folder, then returns
 * environment changes for the caller to apply; it does not touch the current process's
 * environment. real_agent_program only inspects the disk and reports a problem through its string
 * argument.
 */
#include "agent_home.h"

#include <fstream>

namespace kelm::testing {

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is destroyed at the end of this statement, so the file is closed before the
  // caller changes its permissions or uses it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

AgentEnvironment prepare_agent_home(const fs::path& home, const std::string& model_url) {
  const fs::path key_helper = home / "bin" / "print-key";
  write_text(key_helper, "#!/bin/sh\necho stand-in-key\n");
  // A newly written file has no execute bit, and the helper is meant to be run as a program.
  fs::permissions(key_helper, fs::perms::owner_all, fs::perm_options::replace);
  write_text(home / ".claude" / "settings.json",
             "{\"apiKeyHelper\": \"" + key_helper.string() + "\"}\n");
  fs::create_directories(home / "tmp");
  // The fake plays a script whenever FAKE_CLAUDE_SCRIPT is set, so that name is among those
  // removed; otherwise an inherited one would replace the agent mode.
  AgentEnvironment env;
  env.set = {"HOME=" + home.string(),           "TMPDIR=" + (home / "tmp").string(),
             "ANTHROPIC_BASE_URL=" + model_url, "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
             "CLAUDE_CODE_MAX_RETRIES=0",       "NO_PROXY=127.0.0.1,localhost",
             "FAKE_CLAUDE_MODEL_API=1"};
  // Settings of the developer's own shell that would send the agent
  // elsewhere or read another configuration.
  env.unset = {"CLAUDE_CONFIG_DIR",
               "ANTHROPIC_API_KEY",
               "ANTHROPIC_AUTH_TOKEN",
               "ANTHROPIC_MODEL",
               "CLAUDE_CODE_USE_BEDROCK",
               "CLAUDE_CODE_USE_VERTEX",
               "HTTP_PROXY",
               "HTTPS_PROXY",
               "http_proxy",
               "https_proxy",
               "ALL_PROXY",
               "all_proxy",
               "no_proxy",
               "FAKE_CLAUDE_SCRIPT",
               "FAKE_CLAUDE_SESSION_ID",
               "FAKE_CLAUDE_STDIN_LOG",
               "FAKE_CLAUDE_RECORD"};
  return env;
}

fs::path real_agent_program(std::string& why) {
  const fs::path program =
      fs::path(KELM_TEST_SOURCE_DIR) / "tests" / "real-agent" / "node_modules" / ".bin" / "claude";
  std::error_code error;
  // Follows symbolic links, so a linked entry is judged by its target. Failures land in error
  // instead of being thrown.
  const auto status = fs::status(program, error);
  if (error || !fs::is_regular_file(status)) {
    why = "the real agent is not installed at " + program.string() +
          " (make deps installs it from tests/real-agent/package-lock.json)";
    return {};
  }
  // Checks the owner's bit alone, whoever runs the tests.
  if ((status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    why = "the real agent at " + program.string() + " is not executable";
    return {};
  }
  return program;
}

}  // namespace kelm::testing
