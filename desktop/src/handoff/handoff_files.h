#pragma once
// The file side of handoff notes. Repositories are outside input (a clone may
// carry any .handoff entries: symbolic links, FIFOs, device links, huge
// files), so notes are written without following links and replaced whole,
// and listed without blocking and up to a size cap.
//
// Plain functions; any thread. They keep nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kelm::desktop {

// A note larger than this is not read for its brief.
inline constexpr std::size_t kNoteReadCap = 1 << 20;
inline constexpr std::size_t kBriefChars = 400;

// Creates `folder` (with its parents) and replaces `<folder>/<stem>.md` by
// `text`: the folder is opened without following a symbolic link, the text
// goes to a new temporary file in it, which is then renamed over the note,
// so the note is never written through a link and never left half written.
// Errors: "handoff dir: …" when the folder cannot be made or opened,
// "handoff write: …" for a stem that is empty, holds "/" or NUL or begins
// with ".", and for any failure of the file itself.
Result<std::filesystem::path> write_note_file(const std::filesystem::path& folder,
                                              std::string_view stem, std::string_view text);

struct HandoffEntry {
  std::string repo;
  std::string issue;
  std::string path;
  std::int64_t modified = 0;
  std::string brief;
};

// Keys repo, issue, path, modified, brief in that order.
nlohmann::ordered_json to_json(const HandoffEntry& entry);

// The notes ("*.md") of the .handoff folder of every entry directly below
// `base`, newest first (a stable sort: equal times keep listing order).
// Anything unreadable is skipped; a note that is not a regular file, larger
// than kNoteReadCap or not UTF-8 gets the brief "".
std::vector<HandoffEntry> list_handoff_notes(const std::filesystem::path& base);

}  // namespace kelm::desktop
