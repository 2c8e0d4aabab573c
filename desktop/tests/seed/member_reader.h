#pragma once
// Reads the members of one JSON object of a seed description into plain
// values, remembering the first problem with its path ("sessions[2].repos:
// expected a list of texts") so that callers read every member in a row and
// look at status() once. A plain value; one thread.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kelm::seed {

class MemberReader {
 public:
  // Fails at once when `value` is not an object or names a member outside
  // `known`.
  MemberReader(const nlohmann::ordered_json& value, std::string path,
               std::initializer_list<std::string_view> known);

  // Each reader leaves `out` unchanged when the member is absent; a required
  // member that is absent is a problem.
  void text(std::string_view name, std::string& out, bool required = false);
  void integer(std::string_view name, int64_t& out, bool required = false);
  void texts(std::string_view name, std::vector<std::string>& out);
  // A text is taken as it stands; any other JSON value as its compact text.
  void json_text(std::string_view name, std::string& out, bool required = false);
  // Any JSON value.
  void value(std::string_view name, nlohmann::ordered_json& out, bool required = false);
  // The compact text of an object: an object value is written out, a binary
  // value (parse_description's form of an event) is that text already.
  void object_text(std::string_view name, std::string& out, bool required = false);

  // Records a problem of a member found valid by type but not by content.
  void problem(std::string_view name, std::string_view text);
  Status status() const;

 private:
  const nlohmann::ordered_json* find(std::string_view name, bool required);

  const nlohmann::ordered_json& object_;
  const std::string path_;
  std::optional<std::string> problem_;
};

// Runs `read` on every element of the list member `name` of a top-level
// description; `read` gets the element and its path ("views[3]").
template <typename Read>
Status for_each_element(const nlohmann::ordered_json& top, std::string_view name, Read&& read) {
  const auto found = top.find(std::string(name));
  if (found == top.end()) return ok();
  if (!found->is_array()) return fail(std::string(name) + ": expected a list");
  for (std::size_t i = 0; i < found->size(); ++i) {
    if (auto status = read((*found)[i], std::string(name) + "[" + std::to_string(i) + "]");
        !status) {
      return status;
    }
  }
  return ok();
}

}  // namespace kelm::seed
