/*
 * Stores a parsed description in two databases, first registry.db and then core.db, after making
 * the folder. Each helper opens its own stores, writes its lists in order and returns at the first
 * failure, with the failing list or item in the message. The report is filled along the way:
 * write_core sets the event seqs, and write_seed adds the counts once both helpers have succeeded.
 */
#include "seed_writer.h"

#include <system_error>

#include "gate/store.h"
#include "registry/registry.h"
#include "store/run_store.h"

namespace kelm::seed {

namespace {

// Builds the same zero-based paths as the reader, so a failure on the third view begins with
// "views[2]: ".
tl::unexpected<Error> at(const std::string& what, std::size_t index, const Error& error) {
  return fail(what + "[" + std::to_string(index) + "]: " + error.message);
}

// Items stored before a failing one stay stored, as no transaction spans these loops.
Status write_registry(const std::filesystem::path& data_dir, const SeedDescription& seed) {
  auto registry = registry::Registry::open(data_dir / "registry.db");
  if (!registry) return fail("registry db: " + registry.error().message);
  for (std::size_t i = 0; i < seed.sessions.size(); ++i) {
    if (auto stored = (*registry)->upsert_session(seed.sessions[i]); !stored) {
      return at("sessions", i, stored.error());
    }
  }
  for (std::size_t i = 0; i < seed.views.size(); ++i) {
    if (auto stored = (*registry)->save_view(seed.views[i]); !stored) {
      return at("views", i, stored.error());
    }
  }
  for (std::size_t i = 0; i < seed.view_display.size(); ++i) {
    const ViewDisplay& display = seed.view_display[i];
    if (auto stored = (*registry)->save_view_display(display.view_id, display.config); !stored) {
      return at("view_display", i, stored.error());
    }
  }
  return ok();
}

Status write_core(const std::filesystem::path& data_dir, const SeedDescription& seed,
                  SeedReport& report) {
  auto gates = gate::SqliteGateStore::open(data_dir / "core.db");
  if (!gates) return fail("gate db: " + gates.error().message);
  // Both stores share one connection to core.db, so the gate store is opened first.
  auto runs = store::RunStore::open((*gates)->connection());
  if (!runs) return fail("run db: " + runs.error().message);

  // The guard matters because front() and back() need a non-empty list. With no events both seqs
  // keep their initial 0.
  if (!seed.events.empty()) {
    // One transaction for the whole list, as the engine stores a batch.
    auto seqs = runs->append_stream_events(store::kDesktopRunId, seed.events);
    if (!seqs) return fail("events: " + seqs.error().message);
    report.first_seq = seqs->front();
    report.last_seq = seqs->back();
  }
  for (std::size_t i = 0; i < seed.gates.size(); ++i) {
    if (auto stored = (*gates)->insert(seed.gates[i]); !stored) {
      return at("gates", i, stored.error());
    }
  }
  for (std::size_t i = 0; i < seed.questions.size(); ++i) {
    if (auto stored = runs->upsert_question(store::kDesktopRunId, seed.questions[i]); !stored) {
      return at("questions", i, stored.error());
    }
  }
  return ok();
}

}  // namespace

Result<SeedReport> write_seed(const std::filesystem::path& data_dir, const SeedDescription& seed) {
  std::error_code ec;
  // With an error code this call reports failure through ec instead of throwing, and a folder that
  // already exists is no error.
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail("data dir " + data_dir.string() + ": " + ec.message());

  SeedReport report;
  if (auto written = write_registry(data_dir, seed); !written) {
    return tl::unexpected(written.error());
  }
  if (auto written = write_core(data_dir, seed, report); !written) {
    return tl::unexpected(written.error());
  }
  // The counts are list sizes, which is right only because any failed write has returned by now.
  // Two items with the same id count as two, though the later replaces the earlier.
  report.sessions = seed.sessions.size();
  report.views = seed.views.size();
  report.view_display = seed.view_display.size();
  report.events = seed.events.size();
  report.gates = seed.gates.size();
  report.questions = seed.questions.size();
  return report;
}

}  // namespace kelm::seed
