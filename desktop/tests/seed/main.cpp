// kelm-seed: writes stored state into a kelm data folder before the program
// starts, for the real-window checks (web/tests/window). The description
// (seed_description.h) is read from FILE, or from standard input when FILE is
// absent or "-". On success it prints one JSON line with what it wrote
// ({"sessions": 2, ..., "first_seq": 1, "last_seq": 10000}) and exits 0; on
// bad input or a store error it prints the reason on stderr and exits 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "registry/session_id.h"
#include "seed_description.h"
#include "seed_writer.h"

namespace {

int usage() {
  std::cerr << "usage: kelm-seed --data-dir DIR [FILE|-]\n";
  return 2;
}

bool read_all(const std::string& file, std::string& out) {
  if (file.empty() || file == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (file.empty() && (arg == "-" || !arg.starts_with("-"))) {
      file = arg;
    } else {
      return usage();
    }
  }
  if (data_dir.empty()) return usage();

  std::string text;
  if (!read_all(file, text)) {
    std::cerr << "kelm-seed: cannot read " << (file.empty() ? "standard input" : file) << "\n";
    return 1;
  }
  auto seed = kelm::seed::read_seed_description(text, kelm::registry::now_secs());
  if (!seed) {
    std::cerr << "kelm-seed: " << seed.error().message << "\n";
    return 1;
  }
  auto report = kelm::seed::write_seed(data_dir, *seed);
  if (!report) {
    std::cerr << "kelm-seed: " << report.error().message << "\n";
    return 1;
  }
  const nlohmann::ordered_json line = {{"sessions", report->sessions},
                                       {"views", report->views},
                                       {"view_display", report->view_display},
                                       {"events", report->events},
                                       {"gates", report->gates},
                                       {"questions", report->questions},
                                       {"first_seq", report->first_seq},
                                       {"last_seq", report->last_seq}};
  std::cout << line.dump() << std::endl;
  return 0;
}
