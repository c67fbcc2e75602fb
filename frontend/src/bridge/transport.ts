// The one module that knows how a page talks to the back end. Every other module goes through
// `invoke` and `Channel`, so tests can swap the transport for a fake.

export type InvokeArgs = Record<string, unknown>;

export interface Transport {
  invoke<T>(cmd: string, args: InvokeArgs): Promise<T>;
}

type ChannelHandler = (message: unknown) => void;
const channels = new Map<number, ChannelHandler>();
let nextChannelId = 1;

/** A callback the back end calls later (shortcut presses, events). Serialises to its id. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, (message) => this.onmessage(message as T));
  }

  close(): void {
    channels.delete(this.id);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
    __verbastraDeliver?: (channelId: number, payload: string) => void;
  }
}

const HANDLER_NAME = 'verbastra';

function deliver(channelId: number, payload: string): void {
  const handler = channels.get(channelId);
  if (!handler) return;
  handler(JSON.parse(payload));
}

const webkitTransport: Transport = {
  async invoke<T>(cmd: string, args: InvokeArgs): Promise<T> {
    const handler = window.webkit?.messageHandlers?.[HANDLER_NAME];
    if (!handler) throw new Error('The back end is not reachable from this page');
    // The native side answers with the JSON value or rejects with one error text.
    return (await handler.postMessage(JSON.stringify({ cmd, args }))) as T;
  },
};

if (typeof window !== 'undefined') window.__verbastraDeliver = deliver;

let transport: Transport = webkitTransport;

export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return transport.invoke<T>(cmd, args);
}

/** Replaces the transport (tests only); returns the previous one. */
export function setTransport(next: Transport): Transport {
  const previous = transport;
  transport = next;
  return previous;
}
