/*
 * Moves a database's write-ahead log into its file from a second connection on a background
 * thread. attach() opens that connection and hooks the writer's commits. on_commit() runs on the
 * writer's thread and either sets wanted_ and wakes run(), or checkpoints by itself when the log
 * is long. The writer owns the object, and closing it stops and joins the thread.
 */
#include "store/wal_checkpointer.h"

#include <spdlog/spdlog.h>

namespace kelm::store {

Status WalCheckpointer::attach(Database& writer, const std::filesystem::path& file, Limits limits) {
  auto connection = Database::open(file);
  if (!connection) return tl::unexpected(connection.error());
  // The checkpoint's syncs follow the writer's setting; the statement that
  // opens the log for it may meet the writer's locks and waits them out.
  if (auto sync = connection->exec("PRAGMA synchronous = NORMAL; PRAGMA busy_timeout = 5000");
      !sync) {
    return sync;
  }
  std::shared_ptr<WalCheckpointer> self(new WalCheckpointer(std::move(*connection), limits));
  sqlite3_wal_hook(writer.raw(), &WalCheckpointer::on_commit, self.get());
  writer.keep_until_closed(std::move(self));
  return ok();
}

WalCheckpointer::WalCheckpointer(Database checkpointer, Limits limits)
    : limits_(limits),
      connection_(std::move(checkpointer)),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

WalCheckpointer::~WalCheckpointer() {
  // The stop request also wakes the wait in run(), so the join can end; a checkpoint already asked
  // for still runs first.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

int WalCheckpointer::on_commit(void* self, sqlite3* writer, const char* schema, int pages) {
  auto* checkpointer = static_cast<WalCheckpointer*>(self);
  // The larger limit is tested first. With the default limits, 999 pages do nothing, 1000 wake the
  // thread and 16000 checkpoint here.
  if (pages >= checkpointer->limits_.inline_pages) {
    // Busy (the thread is checkpointing) is fine: the next commit tries again.
    (void)sqlite3_wal_checkpoint_v2(writer, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  if (pages >= checkpointer->limits_.wake_pages) {
    {
      std::lock_guard lock(checkpointer->mu_);
      if (checkpointer->wanted_) return SQLITE_OK;
      checkpointer->wanted_ = true;
    }
    checkpointer->wanted_cv_.notify_one();
  }
  return SQLITE_OK;
}

void WalCheckpointer::run(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (!wanted_cv_.wait(lock, stop, [&] { return wanted_; })) return;
      // Cleared before the checkpoint, which runs without the lock, so a commit during it can ask
      // for another round.
      wanted_ = false;
    }
    const int rc = sqlite3_wal_checkpoint_v2(connection_.raw(), "main", SQLITE_CHECKPOINT_PASSIVE,
                                             nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
      spdlog::warn("core.db checkpoint failed: {}", sqlite3_errmsg(connection_.raw()));
    }
  }
}

}  // namespace kelm::store
