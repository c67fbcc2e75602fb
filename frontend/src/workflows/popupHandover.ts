// Hands a popup run's record to the popup window's page. A popup window created by the run starts
// its page while the run goes on, and an event reaches only the listeners present when it is sent,
// so the run's timed "translation-result" can come too early for it. The run therefore keeps its
// record on offer: a popup page that has just started listening says so ("popup-ready") and the
// offering window sends the record again.

import { emit as emitEvent, listen as listenEvent, type AppEvent, type UnlistenFn } from '../bridge/event';
import { messageOf } from '../errors';
import { POPUP_READY_EVENT, TRANSLATION_RESULT_EVENT, type PopupRecord } from './events';

export interface HandoverEvents {
  emit(event: string, payload: unknown): Promise<void>;
  listen<T>(event: string, handler: (event: AppEvent<T>) => void): Promise<UnlistenFn>;
}

const defaultEvents: HandoverEvents = { emit: emitEvent, listen: listenEvent };

/** Whether `b` comes from the run whose record is `a`: a streamed run's records differ as its answer grows. */
function sameRecord(a: PopupRecord, b: PopupRecord | null | undefined): boolean {
  if (a.run !== undefined || b?.run !== undefined) return a.run === b?.run;
  return (
    !!b &&
    a.original === b.original &&
    a.translated === b.translated &&
    a.sourceLang === b.sourceLang &&
    a.targetLang === b.targetLang
  );
}

export class PopupHandover {
  private offered: PopupRecord | null = null;
  /** Listening starts with this window's first popup run: a window that never ran one has nothing to offer. */
  private listening: Promise<boolean> | null = null;
  private stopListening: UnlistenFn[] = [];

  constructor(private readonly events: HandoverEvents = defaultEvents) {}

  /**
   * Puts `record` on offer until a newer record is handed over by any window. Resolves once a
   * popup page's request would be answered; never fails (without the listeners only the timed
   * event remains, and that is logged).
   */
  async offer(record: PopupRecord): Promise<void> {
    this.offered = record;
    if (!(await this.listen())) this.offered = null;
  }

  /** Takes the record back (the popup could not be shown). */
  withdraw(record: PopupRecord): void {
    if (this.offered === record) this.offered = null;
  }

  private async stopAnswering(): Promise<void> {
    this.offered = null;
    const stops = this.stopListening.splice(0);
    await Promise.allSettled(stops.map((stop) => stop()));
  }

  private listen(): Promise<boolean> {
    if (!this.listening) {
      this.listening = this.startListening();
      // A failed start is tried again by the next popup run.
      void this.listening.then((ok) => {
        if (!ok) this.listening = null;
      });
    }
    return this.listening;
  }

  private async startListening(): Promise<boolean> {
    try {
      this.stopListening.push(await this.events.listen<null>(POPUP_READY_EVENT, () => this.answer()));
      // Another window's newer record makes this one stale: only the newest may answer.
      this.stopListening.push(
        await this.events.listen<PopupRecord>(TRANSLATION_RESULT_EVENT, (event) => {
          if (this.offered && !sameRecord(this.offered, event.payload)) this.offered = null;
        }),
      );
      return true;
    } catch (error) {
      console.warn('[Popup] Could not offer the result to a starting popup window:', messageOf(error));
      await this.stopAnswering();
      return false;
    }
  }

  private answer(): void {
    const record = this.offered;
    if (!record) return;
    this.events.emit(TRANSLATION_RESULT_EVENT, record).catch((error) => {
      console.warn('[Popup] Could not send the result to the popup window:', messageOf(error));
    });
  }
}
