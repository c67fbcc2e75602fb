// Each window runs its own workflows, and the window that registered a shortcut last receives its
// presses. A window created during a run (the loading window is) takes the shortcuts over, so a
// second press would start a second run in another window, typing into the same application at
// the same time. Windows therefore tell each other when a run starts and ends, and a window
// starts no run while another window's run is under way.

import { messageOf } from '../errors';
import { emit as emitEvent, listen as listenEvent, type AppEvent, type UnlistenFn } from '../bridge/event';

export const RUN_ACTIVITY_EVENT = 'translation-run';
/** Asked by a window that just started, so it learns about runs that began before it listened. */
export const RUN_QUERY_EVENT = 'translation-run-query';

/** A window whose page died mid-run stops blocking the others after this long without news. */
export const FOREIGN_RUN_EXPIRY_MS = 120_000;
/** Runs under way say so again this often, so a long request is not taken for a dead window. */
export const RUN_HEARTBEAT_MS = 30_000;

export interface RunActivity {
  runId: string;
  active: boolean;
  /** With `active`: the run ends by itself after this long, whatever becomes of its window. */
  forMs?: number;
}

export interface RunGuard {
  /** Whether a run of another window is under way. */
  othersRunning(): boolean;
  runStarted(): string;
  /**
   * With `lingerMs`, the run's result still shows that long and its window takes no press
   * meanwhile: the other windows wait as long too.
   */
  runFinished(runId: string, lingerMs?: number): void;
}

export interface RunGuardEvents {
  emit(event: string, payload: unknown): Promise<void>;
  listen<T>(event: string, handler: (event: AppEvent<T>) => void): Promise<UnlistenFn>;
}

const defaultEvents: RunGuardEvents = { emit: emitEvent, listen: listenEvent };

export class WindowRunGuard implements RunGuard {
  private readonly windowId = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  /** Other windows' runs, each with the time it is taken to be over without further news. */
  private readonly others = new Map<string, number>();
  private readonly mine = new Set<string>();
  private nextRun = 1;
  private heartbeat: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly events: RunGuardEvents = defaultEvents,
    private readonly now: () => number = Date.now,
  ) {}

  /** Starts listening; resolves to the function that stops it. */
  async start(): Promise<() => Promise<void>> {
    const stopActivity = await this.events.listen<RunActivity>(RUN_ACTIVITY_EVENT, (event) =>
      this.onActivity(event.payload),
    );
    const stopQuery = await this.events.listen<null>(RUN_QUERY_EVENT, () => this.announceMine());
    await this.send(RUN_QUERY_EVENT, null);
    return async () => {
      this.stopHeartbeat();
      await Promise.allSettled([stopActivity(), stopQuery()]);
    };
  }

  othersRunning(): boolean {
    const now = this.now();
    for (const [runId, until] of this.others) {
      if (now >= until) this.others.delete(runId);
    }
    return this.others.size > 0;
  }

  runStarted(): string {
    const runId = `${this.windowId}:${this.nextRun++}`;
    this.mine.add(runId);
    void this.send(RUN_ACTIVITY_EVENT, { runId, active: true } satisfies RunActivity);
    if (!this.heartbeat) this.heartbeat = setInterval(() => this.announceMine(), RUN_HEARTBEAT_MS);
    return runId;
  }

  runFinished(runId: string, lingerMs = 0): void {
    if (!this.mine.delete(runId)) return;
    if (this.mine.size === 0) this.stopHeartbeat();
    if (lingerMs > 0) {
      // Announced with its own end, so a window closed meanwhile holds the others no longer.
      void this.send(RUN_ACTIVITY_EVENT, { runId, active: true, forMs: lingerMs } satisfies RunActivity);
      setTimeout(() => void this.send(RUN_ACTIVITY_EVENT, { runId, active: false } satisfies RunActivity), lingerMs);
      return;
    }
    void this.send(RUN_ACTIVITY_EVENT, { runId, active: false } satisfies RunActivity);
  }

  private onActivity(activity: RunActivity | null | undefined): void {
    if (!activity || typeof activity.runId !== 'string') return;
    if (activity.runId.startsWith(`${this.windowId}:`)) return;
    if (!activity.active) {
      this.others.delete(activity.runId);
      return;
    }
    const forMs = typeof activity.forMs === 'number' && activity.forMs > 0 ? activity.forMs : FOREIGN_RUN_EXPIRY_MS;
    this.others.set(activity.runId, this.now() + Math.min(forMs, FOREIGN_RUN_EXPIRY_MS));
  }

  private announceMine(): void {
    for (const runId of this.mine) void this.send(RUN_ACTIVITY_EVENT, { runId, active: true } satisfies RunActivity);
  }

  private stopHeartbeat(): void {
    if (this.heartbeat) clearInterval(this.heartbeat);
    this.heartbeat = null;
  }

  private async send(event: string, payload: unknown): Promise<void> {
    try {
      await this.events.emit(event, payload);
    } catch (error) {
      console.warn('[App] Could not tell the other windows about a run:', messageOf(error));
    }
  }
}
