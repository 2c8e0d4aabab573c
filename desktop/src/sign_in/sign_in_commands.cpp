/*
 * Connects the page's secret-store and sign-in commands to the functions that do the work. Each
 * handler that takes arguments checks them first and returns their errors unchanged, then does its
 * blocking work inside joined, which turns exceptions into error replies. Authorize and cancel
 * meet only through ctx.cancel, so both calls must be given the same cancel object.
 */
#include "sign_in/sign_in_commands.h"

#include <fmt/format.h>

#include <exception>

#include "selvo/loopback_records.h"
#include "selvo/loopback_sign_in.h"
#include "selvo/secret_store.h"

namespace kelm::desktop {

using nlohmann::ordered_json;

namespace {

// The blocking part of a command runs on its own task already; a failure that
// escapes it reads as "<command> join: <failure>".
template <typename Body>
shell::CommandResult joined(const char* command, Body&& body) {
  // The body runs right here on the calling thread, so the handlers' lambdas may capture their
  // locals by reference. An error that the body returns passes through unchanged; only a thrown
  // one gets the prefix, as in "secret_get join: out of memory".
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(fmt::format("{} join: {}", command, e.what()));
  } catch (...) {
    return fail(fmt::format("{} join: task failed", command));
  }
}

shell::CommandResult secret_get(const CommandContext&, const CommandArgs& args) {
  auto name = args.text("name");
  if (!name) return tl::unexpected(name.error());
  // The lambda names its return type because its return statements have different types, which
  // deduction would reject.
  return joined("secret_get", [&]() -> shell::CommandResult {
    auto value = selvo::secret_get(*name);
    if (!value) return tl::unexpected(value.error());
    return selvo::optional_text_json(*value);
  });
}

shell::CommandResult secret_set(const CommandContext&, const CommandArgs& args) {
  auto name = args.text("name");
  if (!name) return tl::unexpected(name.error());
  auto value = args.text("value");
  if (!value) return tl::unexpected(value.error());
  return joined("secret_set", [&]() -> shell::CommandResult {
    auto stored = selvo::secret_set(*name, *value);
    if (!stored) return tl::unexpected(stored.error());
    // Success without a value is a JSON null, which differs from an error reply.
    return nullptr;
  });
}

shell::CommandResult secret_delete(const CommandContext&, const CommandArgs& args) {
  auto name = args.text("name");
  if (!name) return tl::unexpected(name.error());
  return joined("secret_delete", [&]() -> shell::CommandResult {
    auto deleted = selvo::secret_delete(*name);
    if (!deleted) return tl::unexpected(deleted.error());
    return nullptr;
  });
}

shell::CommandResult loopback_authorize(const CommandContext& ctx, const CommandArgs& args) {
  auto member = args.member("request");
  if (!member) return tl::unexpected(member.error());
  auto request = selvo::read_loopback_authorize_request(**member);
  // A request that cannot be read is reported as a bad "request" argument, before any sign-in
  // starts.
  if (!request) return tl::unexpected(args.invalid("request", request.error().message));
  // Must come before the context below, which takes the opener and the window out of *ctx.app.
  if (ctx.app == nullptr) return fail("dravo_loopback_authorize join: no shell");
  return joined("dravo_loopback_authorize", [&]() -> shell::CommandResult {
    selvo::LoopbackSignInContext sign_in{ctx.app->opener, ctx.app->window};
    auto result = selvo::dravo_loopback_authorize(*request, sign_in, ctx.cancel);
    if (!result) return tl::unexpected(result.error());
    return selvo::to_json(*result);
  });
}

shell::CommandResult cancel_loopback(const CommandContext& ctx, const CommandArgs&) {
  // Runs outside joined and dereferences ctx.cancel, so the dispatcher has to supply one for this
  // command as well.
  selvo::dravo_cancel_loopback(*ctx.cancel);
  return nullptr;
}

}  // namespace

// The strings are the names the page calls; two of them carry a "dravo_" prefix that their
// handlers lack.
void define_sign_in_commands(Dispatcher& d) {
  d.define("secret_get", secret_get);
  d.define("secret_set", secret_set);
  d.define("secret_delete", secret_delete);
  d.define("dravo_loopback_authorize", loopback_authorize);
  d.define("dravo_cancel_loopback", cancel_loopback);
}

}  // namespace kelm::desktop
