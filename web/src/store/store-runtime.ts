// What the main store keeps beside its state for the life of the page: timers,
// counters and the subscriptions its start-up made. One instance per store;
// `reset` exists for the tests, which need a fresh page for every case.

export class StoreRuntime {
  ticker: ReturnType<typeof setInterval> | null = null;
  displaySaveTimer: ReturnType<typeof setTimeout> | null = null;
  readonly toastTimers = new Set<ReturnType<typeof setTimeout>>();
  private lastToastId = 0;
  /** Never reset on the page, so repeated jumps walk round the waiting sessions. */
  jumpCounter = 0;
  readonly retargeted = new Set<string>();
  readonly subscriptions: (() => void)[] = [];
  /** Session id to the number of its latest feed load: an older load gives way. */
  readonly feedLoads = new Map<string, number>();

  nextToastId(): number {
    this.lastToastId += 1;
    return this.lastToastId;
  }

  /** Stops every timer and subscription and forgets the counters. */
  reset(): void {
    if (this.ticker !== null) clearInterval(this.ticker);
    if (this.displaySaveTimer !== null) clearTimeout(this.displaySaveTimer);
    this.ticker = null;
    this.displaySaveTimer = null;
    this.toastTimers.forEach((timer) => clearTimeout(timer));
    this.toastTimers.clear();
    this.subscriptions.splice(0).forEach((remove) => remove());
    this.lastToastId = 0;
    this.jumpCounter = 0;
    this.retargeted.clear();
    this.feedLoads.clear();
  }
}
