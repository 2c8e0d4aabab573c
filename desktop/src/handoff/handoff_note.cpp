/*
 * Builds the texts of the note and the comment from a session record and its events, without
 * touching files or the network. The events are expected oldest first: the plan is the last to-do
 * list met going forward, the tail the first agent text met going backward. The text builders
 * print both as they are given.
 */
#include "handoff/handoff_note.h"

#include "transport/stream_json.h"

namespace kelm::desktop {

using nlohmann::json;

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts every byte that does not continue a UTF-8 character: "é" is C3 A9, where only C3 counts,
// so the result is 1.
std::size_t count_chars(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += is_continuation_byte(c) ? 0 : 1;
  return n;
}

// An item that is no object or has another status still gives a line with an empty box, so the
// plan has as many lines as the list has items.
std::string plan_line(const json& item) {
  std::string mark = " ";
  std::string content;
  if (item.is_object()) {
    auto status = item.find("status");
    if (status != item.end() && status->is_string()) {
      const auto& word = status->get_ref<const std::string&>();
      if (word == "completed") mark = "x";
      if (word == "in_progress") mark = ">";
    }
    auto text = item.find("content");
    if (text != item.end() && text->is_string()) content = text->get<std::string>();
  }
  return "- [" + mark + "] " + content;
}

std::string first_repo(const registry::SessionRecord& record) {
  return record.repos.empty() ? std::string() : record.repos.front();
}

std::size_t done_count(const std::vector<std::string>& plan_lines) {
  std::size_t done = 0;
  // Tests the start of the line only, so "[x]" inside an item's own text is not counted.
  for (const auto& line : plan_lines) done += line.rfind("- [x] ", 0) == 0 ? 1 : 0;
  return done;
}

}  // namespace

std::vector<std::string> handoff_plan_lines(const std::vector<json>& events) {
  static const json::json_pointer kContent("/message/content");
  static const json::json_pointer kTodos("/input/todos");
  std::vector<std::string> lines;
  for (const auto& event : events) {
    // value throws on anything but an object, hence the check before it; a missing kind reads as
    // null and fails the comparison.
    if (!event.is_object() || event.value("kind", json()) != "assistant") continue;
    if (!event.contains(kContent) || !event.at(kContent).is_array()) continue;
    for (const auto& block : event.at(kContent)) {
      if (!block.is_object() || block.value("type", json()) != "tool_use" ||
          block.value("name", json()) != "TodoWrite") {
        continue;
      }
      if (!block.contains(kTodos) || !block.at(kTodos).is_array()) continue;
      // Each list replaces the one before: three items followed by a list of two leave two lines,
      // and an empty list leaves none. A block without a list array never gets here, so the
      // earlier plan stays.
      lines.clear();
      for (const auto& item : block.at(kTodos)) lines.push_back(plan_line(item));
    }
  }
  return lines;
}

std::string tail_chars(const std::string& text, std::size_t limit) {
  const std::size_t total = count_chars(text);
  if (total <= limit) return text;
  // "абвгд" with limit 3 skips 2 characters, here 4 bytes, and gives "…вгд". The cut falls before
  // a whole character, and the ellipsis comes on top of the limit.
  std::size_t skip = total - limit;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_continuation_byte(text[at])) {
      if (skip == 0) break;
      --skip;
    }
    ++at;
  }
  return "\u2026" + text.substr(at);
}

std::string handoff_context_tail(const std::vector<json>& events, std::size_t limit) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (auto text = transport::stream_json::assistant_text(*it)) return tail_chars(*text, limit);
  }
  return std::string();
}

std::string handoff_note_text(const registry::SessionRecord& record,
                              const std::vector<std::string>& plan_lines, const std::string& tail) {
  const bool has_key = !record.key.empty();
  std::string note;
  auto line = [&note](const std::string& text) {
    note += text;
    note += '\n';
  };
  line("# Handoff " + (has_key ? record.key : std::string("(без issue)")));
  line("");
  line("- сессия: " + record.title);
  line("- статус: " + record.status_word + " · фаза " + record.phase);
  line("- репо: " + first_repo(record));
  line("- источник: kelm (авто-сохранение при выходе из сессии)");
  if (!plan_lines.empty()) {
    line("");
    line("## План (последний TodoWrite)");
    for (const auto& plan : plan_lines) line(plan);
  }
  if (!tail.empty()) {
    line("");
    line("## Хвост контекста (последний текст агента)");
    line("");
    line(tail);
  }
  line("");
  line("## Как продолжить");
  line("");
  line("`/linear:resume " + (has_key ? record.key : std::string("<issue>")) +
       "` — файл подберётся автоматически; финальным коммитом — `git rm` этого файла.");
  return note;
}

// Expects a record with a key, since the file name and the resume command are built from it. Two
// done items of five print as "2/5", an empty plan as "0/0".
std::string handoff_comment_text(const registry::SessionRecord& record,
                                 const std::vector<std::string>& plan_lines,
                                 const std::string& tail) {
  std::string comment;
  comment += "🤝 **Handoff (kelm)**\n";
  comment += "\n";
  comment += "- сессия: " + record.title + "\n";
  comment += "- статус: " + record.status_word + " · фаза " + record.phase + " · план " +
             std::to_string(done_count(plan_lines)) + "/" + std::to_string(plan_lines.size()) +
             "\n";
  comment += "- артефакт: `.handoff/" + record.key + ".md` в `" + first_repo(record) + "`\n";
  comment += "- продолжить: `/linear:resume " + record.key + "`\n";
  comment += "\n";
  comment += tail;
  return comment;
}

}  // namespace kelm::desktop
