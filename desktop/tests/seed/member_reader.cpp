/*
 * Checks and copies the members of one JSON object while holding at most one problem. The
 * constructor checks the shape and the member names; every reader then goes through find(), which
 * yields nothing once a problem is stored, so later reads do nothing and the first message
 * survives until status(). The object is held by reference and must outlive the reader.
 */
#include "member_reader.h"

#include <algorithm>

#include "util/json.h"

namespace kelm::seed {

using nlohmann::ordered_json;

MemberReader::MemberReader(const ordered_json& value, std::string path,
                           std::initializer_list<std::string_view> known)
    : object_(value), path_(std::move(path)) {
  if (!object_.is_object()) {
    problem_ = path_ + ": expected an object";
    return;
  }
  for (const auto& [name, member] : object_.items()) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      problem_ = path_ + ": unknown member \"" + name + "\"";
      return;
    }
  }
}

const ordered_json* MemberReader::find(std::string_view name, bool required) {
  // After a problem, outputs keep the values they had, so callers must look at status() before
  // using them.
  if (problem_ || !object_.is_object()) return nullptr;
  const auto found = object_.find(std::string(name));
  if (found == object_.end()) {
    if (required) problem(name, "missing");
    return nullptr;
  }
  // Points into the object itself; nothing is copied until a reader assigns it.
  return &*found;
}

void MemberReader::text(std::string_view name, std::string& out, bool required) {
  const ordered_json* member = find(name, required);
  if (member == nullptr) return;
  if (!member->is_string()) return problem(name, "expected a text");
  out = member->get<std::string>();
}

void MemberReader::integer(std::string_view name, int64_t& out, bool required) {
  const ordered_json* member = find(name, required);
  if (member == nullptr) return;
  // The parser stores non-negative integers as unsigned, so they need their own range check:
  // 9223372036854775807 fits, while 9223372036854775808 is refused and not wrapped to a negative
  // number.
  if (member->is_number_unsigned()) {
    if (member->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return problem(name, "expected an integer");
    }
    out = static_cast<int64_t>(member->get<uint64_t>());
    return;
  }
  // Negative integers remain here. A number with a fraction or exponent is refused, even 1.0.
  if (!member->is_number_integer()) return problem(name, "expected an integer");
  out = member->get<int64_t>();
}

void MemberReader::texts(std::string_view name, std::vector<std::string>& out) {
  const ordered_json* member = find(name, false);
  if (member == nullptr) return;
  // An empty list passes and empties `out`; one item of another type refuses the whole list.
  const bool all_texts =
      member->is_array() && std::all_of(member->begin(), member->end(),
                                        [](const ordered_json& item) { return item.is_string(); });
  if (!all_texts) return problem(name, "expected a list of texts");
  out = member->get<std::vector<std::string>>();
}

void MemberReader::json_text(std::string_view name, std::string& out, bool required) {
  const ordered_json* member = find(name, required);
  if (member == nullptr) return;
  // The string "[]" and the list [] both give the text [].
  out = member->is_string() ? member->get<std::string>() : util::json_dump(*member);
}

void MemberReader::value(std::string_view name, ordered_json& out, bool required) {
  const ordered_json* member = find(name, required);
  // No type is checked, so a JSON null counts as present and is copied.
  if (member != nullptr) out = *member;
}

void MemberReader::object_text(std::string_view name, std::string& out, bool required) {
  const ordered_json* member = find(name, required);
  if (member == nullptr) return;
  if (member->is_binary()) {
    const auto& bytes = member->get_binary();
    // The bytes are JSON text already and are copied without being parsed again.
    out.assign(bytes.begin(), bytes.end());
  } else if (member->is_object()) {
    out = util::json_dump(*member);
  } else {
    problem(name, "expected an object");
  }
}

void MemberReader::problem(std::string_view name, std::string_view text) {
  // Keeps an earlier problem, so callers may report several in a row; the message reads like
  // "sessions[2].tab: expected drafts, sessions or archived".
  if (!problem_) problem_ = path_ + "." + std::string(name) + ": " + std::string(text);
}

Status MemberReader::status() const {
  if (problem_) return fail(*problem_);
  return ok();
}

}  // namespace kelm::seed
