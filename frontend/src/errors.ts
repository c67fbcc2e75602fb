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
