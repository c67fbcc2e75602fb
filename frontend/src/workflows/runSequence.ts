// The order of a page's runs. Runs of a page follow one another: a run started while an earlier
// one is still finishing (it was cancelled, so the busy flag is already down) waits for it, and a
// run that has been overtaken this way no longer writes the page's run state.

/** One run of this page. */
export class RunTicket {
  finished = false;
  /** How long its result still shows after the run, a time in which no run starts. */
  lingerMs = 0;
  readonly done: Promise<void>;
  private resolveDone!: () => void;

  /** The run still finishing when this one began; dropped once waited for, so no chain builds up. */
  constructor(public previous: RunTicket | null) {
    this.done = new Promise((resolve) => (this.resolveDone = resolve));
  }

  finish(): void {
    this.finished = true;
    this.previous = null;
    this.resolveDone();
  }
}

export class RunSequence {
  /** The newest run; only it may change the run state. */
  private current: RunTicket | null = null;

  begin(): RunTicket {
    const running = this.current && !this.current.finished ? this.current : null;
    const ticket = new RunTicket(running);
    this.current = ticket;
    return ticket;
  }

  /** Keystrokes of two runs must never interleave, so a run waits for its predecessor's last step. */
  async waitForPrevious(ticket: RunTicket, tag: string): Promise<void> {
    const previous = ticket.previous;
    ticket.previous = null;
    if (!previous || previous.finished) return;
    console.info(`${tag} Waiting for the previous run to finish...`);
    await previous.done;
  }

  /** Changes the run state only while `ticket` is still this page's newest run. */
  writeFor(ticket: RunTicket, change: () => void): void {
    if (this.current === ticket) change();
  }
}
