/**
 * The one short text of a failure or a logged value: back-end commands reject with a plain text,
 * the rest with an Error; other values are written as compact JSON.
 */
export function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/**
 * A run or a request that ended because the user cancelled it. A cancel is told by this type (or
 * by the run's own signal), never by its words: a service may well answer with a text that says
 * "cancelled" when nobody here cancelled anything.
 */
export class RunCancelled extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RunCancelled';
  }
}

/** Whether a run ended because the user cancelled it: its signal fired, or a step said so by type. */
export function wasCancelled(error: unknown, signal?: AbortSignal): boolean {
  return signal?.aborted === true || error instanceof RunCancelled;
}
