// Carries a popup run's record to the popup window while the answer streams in: the window shows
// the original at once, then the answer as it grows, then the whole answer or why it stopped.
// Updates that come while one is still on its way to the window are merged into the next one,
// so a fast stream never queues up more messages than the windows can take.

import { messageOf } from '../errors';
import type { TranslationRecord } from '../state/appState';
import { TRANSLATION_RESULT_EVENT, type PopupRecord } from './events';
import type { PopupHandover } from './popupHandover';

let runsStarted = 0;

/** A name no other run of any window has: the page's start time tells windows apart. */
function newRunName(): string {
  runsStarted += 1;
  return `${Math.round(performance.timeOrigin)}-${Math.random().toString(36).slice(2, 8)}-${runsStarted}`;
}

export class PopupFeed {
  private record: PopupRecord;
  private sending: Promise<void> | null = null;
  private pending = false;
  private closed = false;

  constructor(
    private readonly handover: PopupHandover,
    private readonly emit: (event: string, payload: unknown) => Promise<void>,
    start: TranslationRecord,
    private readonly tag: string,
  ) {
    this.record = { ...start, translated: '', run: newRunName(), phase: 'arriving' };
  }

  /** The run's name, for the complete record. */
  get run(): string {
    return this.record.run!;
  }

  /** Offers the record (original, no answer yet) and sends it to whatever popup page listens already. */
  async open(): Promise<void> {
    await this.handover.offer(this.record);
    this.push();
  }

  /** The popup window could not be shown: the record is taken back and nothing more is sent. */
  withdraw(): void {
    this.closed = true;
    this.handover.withdraw(this.record);
  }

  /** The answer so far. Ignored once the run has ended. */
  readonly update = (translated: string): void => {
    if (this.closed || translated === this.record.translated) return;
    this.record = { ...this.record, translated };
    void this.handover.offer(this.record);
    this.push();
  };

  /** The complete answer; resolves once it has been sent after every earlier update. */
  async complete(record: TranslationRecord): Promise<void> {
    await this.finish({ ...record, run: this.run });
  }

  /** The answer stopped: what arrived stays on show with `error`. Never fails. */
  async fail(error: string): Promise<void> {
    try {
      await this.finish({ ...this.record, phase: 'failed', error });
    } catch (err) {
      console.warn(`${this.tag} Could not tell the popup window:`, messageOf(err));
    }
  }

  private async finish(record: PopupRecord): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    this.record = record;
    await this.handover.offer(record);
    while (this.sending) await this.sending;
    await this.emit(TRANSLATION_RESULT_EVENT, record);
  }

  /** Sends the newest record now, or once the one on its way has arrived. */
  private push(): void {
    if (this.sending) {
      this.pending = true;
      return;
    }
    this.sending = this.emit(TRANSLATION_RESULT_EVENT, this.record)
      .catch((err: unknown) => console.warn(`${this.tag} Could not send the answer so far to the popup window:`, messageOf(err)))
      .finally(() => {
        this.sending = null;
        if (this.pending && !this.closed) {
          this.pending = false;
          this.push();
        }
      });
  }
}
