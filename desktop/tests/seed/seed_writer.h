#pragma once
// Writes a seed description into a data folder through the stores the
// program itself opens at start-up: registry.db through the Registry, core.db
// through the gate store and the run store (so the schema, the column
// migrations and the stored forms are the program's own). The folder is made
// when missing. Existing rows stay; rows with the same id are replaced, and
// events are appended after any already stored.
//
// Not atomic across the two files: a failure leaves what was written before
// it, so a check seeds a fresh folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "seed_description.h"
#include "util/result.h"

namespace kelm::seed {

struct SeedReport {
  std::size_t sessions = 0;
  std::size_t views = 0;
  std::size_t view_display = 0;
  std::size_t events = 0;
  std::size_t gates = 0;
  std::size_t questions = 0;
  // The seqs of the first and last event written; 0 when none was.
  int64_t first_seq = 0;
  int64_t last_seq = 0;
};

Result<SeedReport> write_seed(const std::filesystem::path& data_dir, const SeedDescription& seed);

}  // namespace kelm::seed
