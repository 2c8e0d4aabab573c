// What the session screen derives from a session's feed: its items, header
// figures and task list, kept up as records come in. Records added after the
// end of the last feed are read alone; any other change reads the feed again
// from its start, with the same results as buildFeed, sessionStats and
// taskTodos.

import type { StreamEventRecord } from '../../types/records';
import { appendedTo } from './append-only';
import { FeedBuilder } from './build-feed';
import type { FeedItem, PlanTodo, RepoLane } from './feed-item';
import { StatsReader, type SessionStats } from './session-stats';
import { TaskListReader } from './task-todos';

export interface FeedDigest {
  items: FeedItem[];
  stats: SessionStats;
  taskTodos: Omit<PlanTodo, 'repo'>[] | null;
}

export class IncrementalFeed {
  private records: readonly StreamEventRecord[] = [];
  private builder: FeedBuilder;
  private stats = new StatsReader();
  private tasks = new TaskListReader();
  private latest: FeedDigest | null = null;

  constructor(private readonly lane?: RepoLane) {
    this.builder = new FeedBuilder(lane);
  }

  digest(records: readonly StreamEventRecord[]): FeedDigest {
    if (this.latest !== null && records === this.records) return this.latest;
    let from = this.records.length;
    if (!appendedTo(this.records, records)) {
      this.builder = new FeedBuilder(this.lane);
      this.stats = new StatsReader();
      this.tasks = new TaskListReader();
      from = 0;
    }
    for (let index = from; index < records.length; index += 1) {
      const record = records[index] as StreamEventRecord;
      this.builder.addRecord(record);
      this.stats.add(record);
      this.tasks.add(record);
    }
    this.records = records;
    this.latest = { items: this.builder.handOut(), stats: this.stats.result(), taskTodos: this.tasks.result() };
    return this.latest;
  }
}
