/*
 * Posts a comment in two GraphQL calls: the first turns the issue key into the issue's id, the
 * second creates the comment under that id. A failed lookup returns before anything is created.
 */
#include "handoff/handoff_comment.h"

#include "linear/queries.h"

namespace kelm::desktop {

using nlohmann::json;

linear::LinearResult<void> post_handoff_comment(const linear::LinearClient& client,
                                                const std::string& key, const std::string& body) {
  auto found = client.graphql(linear::ISSUE_ID_QUERY, json{{"id", key}});
  if (!found) return tl::unexpected(found.error());
  // A missing "issue" and a null one both end as not found. The pointer looks into found, which
  // must stay alive.
  const json* issue =
      found->is_object() && found->contains("issue") ? &found->at("issue") : nullptr;
  if (issue == nullptr || issue->is_null())
    return linear::fail(linear::LinearError::not_found(key));
  std::string issue_id;
  if (issue->is_object()) {
    auto id = issue->find("id");
    if (id != issue->end() && id->is_string()) issue_id = id->get<std::string>();
  }
  auto created =
      client.graphql(linear::COMMENT_CREATE_MUTATION, json{{"id", issue_id}, {"body", body}});
  if (!created) return tl::unexpected(created.error());
  static const json::json_pointer kSuccess("/commentCreate/success");
  // Only the boolean true counts; a missing field or the string "true" becomes the API error
  // below.
  if (created->is_object() && created->contains(kSuccess) && created->at(kSuccess) == json(true))
    return {};
  return linear::fail(
      linear::LinearError::api("commentCreate " + issue_id + ": linear reported not successful"));
}

}  // namespace kelm::desktop
