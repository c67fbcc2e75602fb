import { describe, expect, it, vi } from 'vitest';
import type { AppEvent } from '../../../frontend/src/bridge/event';
import { FOREIGN_RUN_EXPIRY_MS, RUN_HEARTBEAT_MS, WindowRunGuard } from '../../../frontend/src/workflows/runGuard';

/** Events between windows, delivered at once to every listener (of every window). */
function eventBus() {
  const listeners: { event: string; handler: (e: AppEvent<unknown>) => void }[] = [];
  const emitted: { event: string; payload: unknown }[] = [];
  return {
    emitted,
    emit: async (event: string, payload: unknown) => {
      emitted.push({ event, payload });
      for (const l of [...listeners]) if (l.event === event) l.handler({ event, id: 1, payload });
    },
    listen: async <T,>(event: string, handler: (e: AppEvent<T>) => void) => {
      const entry = { event, handler: handler as (e: AppEvent<unknown>) => void };
      listeners.push(entry);
      return async () => {
        listeners.splice(listeners.indexOf(entry), 1);
      };
    },
  };
}

describe('WindowRunGuard', () => {
  it('blocks other windows while a run is under way, including windows that start during it', async () => {
    const bus = eventBus();
    const settings = new WindowRunGuard(bus);
    await settings.start();
    const runId = settings.runStarted();
    expect(settings.othersRunning()).toBe(false); // its own run is guarded by its own busy flag

    const loading = new WindowRunGuard(bus); // created by the run, after it began
    await loading.start();
    expect(loading.othersRunning()).toBe(true);

    settings.runFinished(runId);
    expect(loading.othersRunning()).toBe(false);
    settings.runFinished(runId); // a second report changes nothing
    expect(bus.emitted.filter((e) => e.event === 'translation-run')).toHaveLength(3);
  });

  it('forgets a run of a window that went silent, but not one that keeps reporting', async () => {
    vi.useFakeTimers();
    try {
      let now = 0;
      const bus = eventBus();
      const busy = new WindowRunGuard(bus, () => now);
      const other = new WindowRunGuard(bus, () => now);
      await busy.start();
      await other.start();
      busy.runStarted();

      now += FOREIGN_RUN_EXPIRY_MS - 1000;
      await vi.advanceTimersByTimeAsync(RUN_HEARTBEAT_MS); // heartbeats refresh the run
      now += FOREIGN_RUN_EXPIRY_MS - 1000;
      expect(other.othersRunning()).toBe(true);

      const stop = await busy.start(); // stopping its listeners also stops its heartbeat
      await stop();
      now += FOREIGN_RUN_EXPIRY_MS + 1;
      expect(other.othersRunning()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a run whose result still shows holds the others that long, even when its window goes away meanwhile', async () => {
    vi.useFakeTimers();
    try {
      let now = 0;
      const bus = eventBus();
      const settings = new WindowRunGuard(bus, () => now);
      const loading = new WindowRunGuard(bus, () => now);
      await settings.start();
      await loading.start();

      settings.runFinished(settings.runStarted(), 2000);
      now += 1000;
      expect(loading.othersRunning()).toBe(true);
      await vi.advanceTimersByTimeAsync(2000);
      expect(loading.othersRunning()).toBe(false);

      // The settings window closes while its result shows: nothing more comes from it.
      const stop = await settings.start();
      settings.runFinished(settings.runStarted(), 2000);
      await stop();
      vi.clearAllTimers();
      now += 1000;
      expect(loading.othersRunning()).toBe(true);
      now += 1000;
      expect(loading.othersRunning()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
