// A fetch whose whole answer, body included, arrives within a time limit and a size limit.
// A plain fetch resolves with the headers; a server that then drips its body byte by byte, or
// sends without end, would hold whoever reads it for ever.

export interface FetchBounds {
  /** The headers must have arrived by then; omitted: only `totalMs` counts. */
  firstByteMs?: number;
  /** Headers and the whole body. */
  totalMs: number;
  maxBytes: number;
}

/** The request broke one of its bounds; the message says which, in the log's words. */
export class FetchBoundError extends Error {
  constructor(
    message: string,
    readonly timedOut: boolean,
  ) {
    super(message);
    this.name = 'FetchBoundError';
  }
}

function seconds(ms: number): string {
  return `${Math.round(ms / 100) / 10} s`;
}

function megabytes(bytes: number): string {
  return `${Math.round((bytes / (1024 * 1024)) * 10) / 10} MB`;
}

/** Statuses whose answer may not carry a body (the Response constructor refuses one). */
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/**
 * Fetches and reads the whole body within `bounds`, and answers with a Response that holds the
 * body already read. A cancel through `init.signal` rejects as an abort, as fetch does.
 */
export async function fetchBounded(
  input: string | URL | Request,
  init: RequestInit | undefined,
  bounds: FetchBounds,
): Promise<Response> {
  const request = boundRequest(init, bounds);
  try {
    const response = await fetch(input, { ...init, signal: request.signal });
    request.firstByteArrived();
    const body = await readBody(response, request.signal, bounds.maxBytes, request.breakWith);
    return new Response(NULL_BODY_STATUSES.has(response.status) ? null : body, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    });
  } catch (error) {
    throw request.broken() ?? error;
  } finally {
    request.release();
  }
}

/** A request's own abort, with the caller's cancel passed on to it and the timers of its bounds. */
interface BoundedRequest {
  signal: AbortSignal;
  /** The bound that broke, once one has. */
  broken(): FetchBoundError | null;
  breakWith(error: FetchBoundError): void;
  /** Ends the request without a bound broken (its reader cancelled). */
  abort(): void;
  /** The answer has begun: only the whole answer's bound holds from now on. */
  firstByteArrived(): void;
  /** Stops the timers and the passing on of the caller's cancel. */
  release(): void;
}

function boundRequest(init: RequestInit | undefined, bounds: FetchBounds): BoundedRequest {
  const controller = new AbortController();
  let broken: FetchBoundError | null = null;
  const breakWith = (error: FetchBoundError) => {
    broken ??= error;
    controller.abort();
  };
  const outer = init?.signal ?? undefined;
  const onCancel = () => controller.abort(outer?.reason);
  if (outer?.aborted) onCancel();
  else outer?.addEventListener('abort', onCancel, { once: true });
  const total = setTimeout(
    () => breakWith(new FetchBoundError(`the request timed out: the answer did not arrive in full within ${seconds(bounds.totalMs)}`, true)),
    bounds.totalMs,
  );
  const { firstByteMs } = bounds;
  const firstByte =
    firstByteMs === undefined
      ? undefined
      : setTimeout(
          () => breakWith(new FetchBoundError(`the request timed out: nothing arrived within ${seconds(firstByteMs)}`, true)),
          firstByteMs,
        );
  return {
    signal: controller.signal,
    broken: () => broken,
    breakWith,
    abort: () => controller.abort(),
    firstByteArrived: () => clearTimeout(firstByte),
    release: () => {
      clearTimeout(firstByte);
      clearTimeout(total);
      outer?.removeEventListener('abort', onCancel);
    },
  };
}

/** The body's bytes; stops reading (and cancels the rest) when `signal` fires or the size is passed. */
async function readBody(
  response: Response,
  signal: AbortSignal,
  maxBytes: number,
  breakWith: (error: FetchBoundError) => void,
): Promise<Uint8Array<ArrayBuffer>> {
  if (!response.body) return new Uint8Array(new ArrayBuffer(0));
  const reader = response.body.getReader();
  // Not every engine errors a pending read when the request is aborted: race it.
  const aborted = new Promise<never>((_, reject) => {
    const stop = () => reject(new DOMException('The request was aborted', 'AbortError'));
    if (signal.aborted) stop();
    else signal.addEventListener('abort', stop, { once: true });
  });
  aborted.catch(() => {});
  const chunks: Uint8Array[] = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), aborted]);
      if (done) break;
      size += value.byteLength;
      if (size > maxBytes) {
        breakWith(new FetchBoundError(`the answer is larger than ${megabytes(maxBytes)}`, false));
        throw new DOMException('The request was aborted', 'AbortError');
      }
      chunks.push(value);
    }
  } catch (error) {
    reader.cancel().catch(() => {});
    throw error;
  }
  const whole = new Uint8Array(new ArrayBuffer(size));
  let offset = 0;
  for (const chunk of chunks) {
    whole.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return whole;
}

/**
 * Like `fetchBounded`, but answers as soon as the headers are in, with a body that hands on each
 * piece as it arrives: for answers that are read while they come (a streamed chat answer). The
 * same bounds hold over the whole body; a broken bound errors the body with a FetchBoundError,
 * and a cancel through `init.signal` errors it as an abort.
 */
export async function fetchStreaming(
  input: string | URL | Request,
  init: RequestInit | undefined,
  bounds: FetchBounds,
): Promise<Response> {
  const request = boundRequest(init, bounds);
  const { signal, breakWith, release } = request;
  let response: Response;
  try {
    response = await fetch(input, { ...init, signal });
  } catch (error) {
    release();
    throw request.broken() ?? error;
  }
  request.firstByteArrived();
  const answerInit = { status: response.status, statusText: response.statusText, headers: response.headers };
  if (!response.body || NULL_BODY_STATUSES.has(response.status)) {
    release();
    return new Response(null, answerInit);
  }

  const reader = response.body.getReader();
  // Not every engine errors a pending read when the request is aborted: race it.
  const aborted = new Promise<never>((_, reject) => {
    const stop = () => reject(request.broken() ?? new DOMException('The request was aborted', 'AbortError'));
    if (signal.aborted) stop();
    else signal.addEventListener('abort', stop, { once: true });
  });
  aborted.catch(() => {});
  let size = 0;
  const body = new ReadableStream<Uint8Array>({
    async pull(out) {
      try {
        const { done, value } = await Promise.race([reader.read(), aborted]);
        if (done) {
          release();
          out.close();
          return;
        }
        size += value.byteLength;
        if (size > bounds.maxBytes) {
          const tooLarge = new FetchBoundError(`the answer is larger than ${megabytes(bounds.maxBytes)}`, false);
          breakWith(tooLarge);
          throw tooLarge;
        }
        out.enqueue(value);
      } catch (error) {
        release();
        reader.cancel().catch(() => {});
        out.error(request.broken() ?? error);
      }
    },
    cancel(reason) {
      release();
      request.abort();
      return reader.cancel(reason).catch(() => {});
    },
  });
  return new Response(body, answerInit);
}
