// A scripted HTTP server on 127.0.0.1 for tests that need real network traffic: it speaks
// whatever the test scripts (chat completions, the hosted translation routes), records every
// request and answers CORS preflights the way the real services do.

import http from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export interface RecordedRequest {
  method: string;
  /** Path with query, as sent. */
  path: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  body: string;
}

export type Reply =
  | {
      status?: number;
      headers?: Record<string, string>;
      /** Objects are sent as JSON; strings as they are. */
      body?: unknown;
    }
  /** Keep the request open until the client goes away. */
  | { hang: true }
  /** Drop the connection without an answer. */
  | { destroy: true }
  /** Send the headers, then one byte of a JSON-looking body every `everyMs`, without end. */
  | { drip: { everyMs: number } }
  /**
   * Server-sent events: each step is written on its own as `data: STEP`, a promise step holds the
   * rest back until it settles. Then `[DONE]` (the default), a plain end without it, or a
   * dropped connection.
   */
  | { events: Array<string | Promise<unknown>>; end?: 'done' | 'close' | 'cut' };

type Responder = Reply | ((req: RecordedRequest) => Reply);

const CORS_HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
};

/** A chat-completions answer whose first choice carries `content`. */
export function chatCompletion(content: string | null, model = 'test-model'): object {
  return {
    id: 'chatcmpl-test',
    object: 'chat.completion',
    created: 0,
    model,
    choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
  };
}

/** One streamed chat-completions chunk, as a server-sent event's data. */
export function chatChunk(content: string | null, finishReason: string | null = null): string {
  return JSON.stringify({
    id: 'chatcmpl-test',
    object: 'chat.completion.chunk',
    created: 0,
    model: 'test-model',
    choices: [{ index: 0, delta: content === null ? {} : { content }, finish_reason: finishReason }],
  });
}

export class HttpTestServer {
  /** Every request except CORS preflights, in arrival order. */
  readonly requests: RecordedRequest[] = [];
  readonly preflights: RecordedRequest[] = [];
  private readonly scripts = new Map<string, Responder[]>();
  private readonly sockets = new Set<Socket>();
  /** Settles each time a hanging request is dropped by the client. */
  private hangClosed: Array<() => void> = [];

  private constructor(private readonly server: http.Server) {}

  static async start(): Promise<HttpTestServer> {
    const server = http.createServer();
    const instance = new HttpTestServer(server);
    server.on('connection', (socket) => {
      instance.sockets.add(socket);
      socket.on('close', () => instance.sockets.delete(socket));
    });
    server.on('request', (req, res) => instance.handle(req, res));
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    return instance;
  }

  get url(): string {
    const { port } = this.server.address() as AddressInfo;
    return `http://127.0.0.1:${port}`;
  }

  /**
   * Scripts the answers for one route. Replies are used in order and the last one repeats;
   * an unscripted route answers 404.
   */
  on(method: string, path: string, ...replies: Responder[]): this {
    this.scripts.set(`${method.toUpperCase()} ${path}`, replies);
    return this;
  }

  requestsTo(path: string): RecordedRequest[] {
    return this.requests.filter((r) => r.path === path);
  }

  /** Resolves once a hanging request has been abandoned by its client. */
  nextHangClosed(): Promise<void> {
    return new Promise((resolve) => this.hangClosed.push(resolve));
  }

  reset(): void {
    this.requests.length = 0;
    this.preflights.length = 0;
    this.scripts.clear();
  }

  async close(): Promise<void> {
    for (const socket of this.sockets) socket.destroy();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  private handle(req: http.IncomingMessage, res: http.ServerResponse): void {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const headers: Record<string, string> = {};
      for (const [name, value] of Object.entries(req.headers)) {
        headers[name.toLowerCase()] = Array.isArray(value) ? value.join(', ') : String(value ?? '');
      }
      const recorded: RecordedRequest = {
        method: req.method ?? '',
        path: req.url ?? '',
        headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      if (recorded.method === 'OPTIONS') {
        this.preflights.push(recorded);
        res.writeHead(204, CORS_HEADERS).end();
        return;
      }
      this.requests.push(recorded);
      this.answer(recorded, req, res);
    });
  }

  private answer(recorded: RecordedRequest, req: http.IncomingMessage, res: http.ServerResponse): void {
    const key = `${recorded.method} ${recorded.path.split('?')[0]}`;
    const queue = this.scripts.get(key);
    let responder: Responder;
    if (!queue || queue.length === 0) {
      responder = { status: 404, body: { error: { message: `No script for ${key}` } } };
    } else {
      responder = queue.length > 1 ? queue.shift()! : queue[0];
    }
    const reply = typeof responder === 'function' ? responder(recorded) : responder;

    if ('hang' in reply) {
      res.on('close', () => {
        const waiters = this.hangClosed;
        this.hangClosed = [];
        waiters.forEach((w) => w());
      });
      return;
    }
    if ('drip' in reply) {
      res.writeHead(200, { ...CORS_HEADERS, 'Content-Type': 'application/json' });
      res.write('{');
      const timer = setInterval(() => res.write(' '), reply.drip.everyMs);
      res.on('close', () => {
        clearInterval(timer);
        const waiters = this.hangClosed;
        this.hangClosed = [];
        waiters.forEach((w) => w());
      });
      return;
    }
    if ('events' in reply) {
      void this.sendEvents(reply, req, res);
      return;
    }
    if ('destroy' in reply) {
      req.socket.destroy();
      return;
    }
    const isText = typeof reply.body === 'string';
    const body = reply.body === undefined ? '' : isText ? (reply.body as string) : JSON.stringify(reply.body);
    res.writeHead(reply.status ?? 200, {
      ...CORS_HEADERS,
      ...(reply.body !== undefined && !isText ? { 'Content-Type': 'application/json' } : {}),
      ...reply.headers,
    });
    res.end(body);
  }

  private async sendEvents(
    reply: { events: Array<string | Promise<unknown>>; end?: 'done' | 'close' | 'cut' },
    req: http.IncomingMessage,
    res: http.ServerResponse,
  ): Promise<void> {
    let gone = false;
    let ended = false;
    res.on('close', () => {
      gone = true;
      if (ended) return;
      const waiters = this.hangClosed;
      this.hangClosed = [];
      waiters.forEach((w) => w());
    });
    res.writeHead(200, { ...CORS_HEADERS, 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    res.flushHeaders();
    for (const step of reply.events) {
      if (gone) return;
      if (typeof step === 'string') res.write(`data: ${step}\n\n`);
      else await step.catch(() => {});
    }
    if (gone) return;
    const end = reply.end ?? 'done';
    ended = end !== 'cut';
    // Closes the connection after what was written, without the body's last chunk.
    if (end === 'cut') req.socket.end();
    else res.end(end === 'done' ? 'data: [DONE]\n\n' : undefined);
  }
}
