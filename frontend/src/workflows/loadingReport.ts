// Tells the loading window about a run: "loading" (and whether it enhances) at its start, "done"
// or "error" at its end. A loading window created by the run starts its page after the start was
// sent, so while a run is loading, a page that says it has just started listening
// ("loading-ready") is told again.

import { emit as emitEvent, listen as listenEvent, type AppEvent, type UnlistenFn } from '../bridge/event';
import { messageOf } from '../errors';
import { LOADING_READY_EVENT, LOADING_STATUS_EVENT, type LoadingPhase, type LoadingStatus } from './events';

export interface ReportEvents {
  emit(event: string, payload: unknown): Promise<void>;
  listen<T>(event: string, handler: (event: AppEvent<T>) => void): Promise<UnlistenFn>;
}

const defaultEvents: ReportEvents = { emit: emitEvent, listen: listenEvent };

export class LoadingReport {
  /** The start of the run now loading; null between runs. */
  private loading: LoadingStatus | null = null;
  /** Listening starts with this window's first run that shows the loading window. */
  private listening: Promise<void> | null = null;

  constructor(private readonly events: ReportEvents = defaultEvents) {}

  /** A run starts loading. Never fails: a failure is logged under `tag`. */
  async start(tag: string, isEnhancing: boolean): Promise<void> {
    await this.listen(tag);
    this.loading = { status: 'loading', isEnhancing };
    await this.send(tag, this.loading);
  }

  /** The run has ended this way. */
  async end(tag: string, phase: Exclude<LoadingPhase, 'loading'>): Promise<void> {
    this.loading = null;
    await this.send(tag, { status: phase });
  }

  private listen(tag: string): Promise<void> {
    this.listening ??= this.events
      .listen<null>(LOADING_READY_EVENT, () => {
        if (this.loading) void this.send(tag, this.loading);
      })
      .then(
        () => {},
        (error) => {
          console.warn(`${tag} Could not follow the loading window:`, messageOf(error));
          // Tried again by the next run.
          this.listening = null;
        },
      );
    return this.listening;
  }

  private async send(tag: string, status: LoadingStatus): Promise<void> {
    try {
      await this.events.emit(LOADING_STATUS_EVENT, status);
    } catch (error) {
      console.warn(`${tag} Could not update loading:`, messageOf(error));
    }
  }
}
