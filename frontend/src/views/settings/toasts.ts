// Short messages at the top centre of the settings window.

import { signal, type ReadonlySignal } from '@preact/signals';

export type ToastKind = 'success' | 'plain';

/** A confirmation is read at a glance; an informational message gets time to be read. */
export const TOAST_SHOWN_MS: Readonly<Record<ToastKind, number>> = Object.freeze({ success: 2000, plain: 4000 });

export interface Toast {
  id: number;
  kind: ToastKind;
  /** One or more lines of text. */
  lines: readonly string[];
  icon?: string;
}

export class Toasts {
  private readonly list = signal<readonly Toast[]>([]);
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private nextId = 1;

  get shown(): ReadonlySignal<readonly Toast[]> {
    return this.list;
  }

  success(text: string): void {
    this.add({ kind: 'success', lines: [text] });
  }

  plain(lines: readonly string[], icon?: string): void {
    this.add({ kind: 'plain', lines, icon });
  }

  dispose(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  private add(toast: Omit<Toast, 'id'>): void {
    const id = this.nextId++;
    this.list.value = [...this.list.value, { ...toast, id }];
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.list.value = this.list.value.filter((t) => t.id !== id);
    }, TOAST_SHOWN_MS[toast.kind]);
    this.timers.add(timer);
  }
}
