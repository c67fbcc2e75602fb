// One system-wide shortcut of this page instance, kept registered with the global-shortcut facility.
//
// Every window runs its own instance and registers the same accelerators; whoever registered an
// accelerator last receives its presses. A binding therefore renews its registration whenever
// something its workflow reads changes here, so the instance whose settings changed (or that just
// started or finished a run) takes the accelerator over. The instances it took it from keep their
// registrations standing by in the facility, which hands the accelerator to the newest of them
// when the owner's window closes: so a renewal releases only what this instance no longer wants,
// never the accelerator it registers again, and a takeover releases nothing.

import { computed, effect, signal, untracked, type ReadonlySignal } from '@preact/signals';
import { isRegistered, register, unregister, type ShortcutAction, type ShortcutEvent } from '../bridge/globalShortcut';
import { messageOf } from '../errors';
import { currentApiKey, type AppState, type Settings } from './appState';
import type { RestoreStatus } from './settingsSync';

/** A binding's kind is also the action a trigger from outside names. */
export type BindingKind = ShortcutAction;

/** The settings field that holds each binding's accelerator. */
export const ACCELERATOR_FIELD = {
  translate: 'shortcut',
  popup: 'popupShortcut',
  enhance: 'enhanceShortcut',
} as const satisfies Record<BindingKind, keyof Settings>;

interface Wanted {
  accelerator: string;
  enabled: boolean;
}

export class ShortcutBinding {
  private readonly active = signal(false);
  private readonly lastError = signal<string | null>(null);
  private readonly stopWatching: () => void;
  /** The accelerator the last renewal worked on; the next renewal releases it first. */
  private held: string | null = null;
  /** The newest state asked for and not yet applied; older unapplied requests are superseded. */
  private wanted: Wanted | null = null;
  private worker: Promise<void> | null = null;
  private disposed = false;
  /** Set while a press waits for the settings; further presses meanwhile fold into it. */
  private stopWaitingForSettings: (() => void) | null = null;

  /**
   * Registers `kind`'s accelerator from `state` at once and keeps it registered while the page lives.
   * `onTrigger` is the workflow started (not awaited) on each press. The enhance binding is
   * registered only while `enhanceEnabled` is on; the other two always.
   * With `settingsRestore` (the page's restore of the settings file), a press that arrives while
   * it is still pending starts the workflow once it is done: a run asked for from outside at the
   * program's start comes that early, and must not run on the default settings.
   */
  constructor(
    state: AppState,
    readonly kind: BindingKind,
    private readonly onTrigger: () => unknown,
    private readonly settingsRestore?: ReadonlySignal<RestoreStatus>,
  ) {
    const settings = state.settings;
    const field = ACCELERATOR_FIELD[kind];
    const accelerator = computed(() => settings.value[field]);
    const enabled = computed(() => kind !== 'enhance' || settings.value.enhanceEnabled);
    // The values the workflow reads: a change of any of them renews the registration. Each is a
    // computed of a plain value, so unrelated settings changes (say, autoStart) renew nothing.
    const workflowInputs: ReadonlySignal<unknown>[] = [
      computed(() => currentApiKey(settings.value)),
      computed(() => settings.value.provider),
      computed(() => settings.value.model),
      computed(() => settings.value.targetLang),
      computed(() => settings.value.soundEnabled),
      computed(() => settings.value.loadingEnabled),
      computed(() => settings.value.restoreClipboard),
      computed(() => settings.value.customBaseURL),
      computed(() => settings.value.notifyOnFailure),
      computed(() => state.run.value.isTranslating),
    ];
    if (kind !== 'enhance') workflowInputs.push(computed(() => settings.value.sourceLang));

    this.stopWatching = effect(() => {
      for (const input of workflowInputs) void input.value;
      const next = { accelerator: accelerator.value, enabled: enabled.value };
      untracked(() => this.renew(next));
    });
  }

  /** True after a successful registration; false at start, after unregistering and after a failure. */
  get isActive(): ReadonlySignal<boolean> {
    return this.active;
  }

  /** Text of the last failed registration; cleared by a successful one. */
  get error(): ReadonlySignal<string | null> {
    return this.lastError;
  }

  /** Resolves once every renewal asked for so far has finished. */
  async settled(): Promise<void> {
    while (this.worker) await this.worker;
  }

  /**
   * Stops renewing and ignores further presses. The registration itself stays with the facility,
   * as it does when the page simply ends: another instance takes it over when it renews.
   */
  dispose(): void {
    this.disposed = true;
    this.wanted = null;
    this.stopWatching();
    this.stopWaitingForSettings?.();
  }

  private renew(next: Wanted): void {
    if (this.disposed) return;
    this.wanted = next;
    // Renewals run one at a time, each releasing the old accelerator before taking the new one.
    // Starting on a microtask also folds a burst of synchronous changes into one renewal.
    if (!this.worker) this.worker = Promise.resolve().then(() => this.drain());
  }

  private async drain(): Promise<void> {
    try {
      while (this.wanted) {
        const { accelerator, enabled } = this.wanted;
        this.wanted = null;
        // An accelerator this instance never held may be another's: a disabled binding leaves it.
        if (this.held !== null && (this.held !== accelerator || !enabled)) {
          await this.unregisterAccelerator(this.held);
          this.held = null;
        }
        if (enabled) {
          this.held = accelerator;
          await this.registerAccelerator(accelerator);
        } else {
          this.active.value = false;
        }
      }
    } finally {
      // Cleared in the same step as the loop's last check, so a request arriving later starts a new worker.
      this.worker = null;
    }
  }

  private async registerAccelerator(accelerator: string): Promise<void> {
    console.info('[Shortcut] Attempting to register:', accelerator);
    try {
      const registered = await isRegistered(accelerator);
      console.info('[Shortcut] Already registered:', registered);
      // Held by this or another instance, registering takes it over: the presses come here, and
      // the instance it came from stands by. Unregistering it first would drop that standby.
      await register(accelerator, (event) => this.onEvent(event), this.kind);
    } catch (error) {
      console.error('[Shortcut] Failed to register:', error);
      this.lastError.value = messageOf(error);
      this.active.value = false;
      return;
    }
    console.info('[Shortcut] Successfully registered');
    this.active.value = true;
    this.lastError.value = null;
  }

  private async unregisterAccelerator(accelerator: string): Promise<void> {
    try {
      if (await isRegistered(accelerator)) await unregister(accelerator);
    } catch (error) {
      console.error('Failed to unregister shortcut:', error);
    }
    this.active.value = false;
  }

  private onEvent(event: ShortcutEvent): void {
    console.info('[Shortcut] Event received:', event);
    if (event.state === 'Lost' || event.state === 'Regained') return this.onGrabChanged(event);
    if (event.state !== 'Pressed' || this.disposed || this.stopWaitingForSettings) return;
    const restore = this.settingsRestore;
    if (restore?.value === 'pending') {
      console.info('[Shortcut] Waiting for the settings before the run');
      let settled = false;
      const stop = restore.subscribe((status) => {
        if (status === 'pending' || settled) return;
        settled = true;
        // Unsubscribed after this notification, not inside it.
        queueMicrotask(() => {
          stop();
          this.stopWaitingForSettings = null;
          if (!this.disposed) this.trigger();
        });
      });
      this.stopWaitingForSettings = stop;
      return;
    }
    this.trigger();
  }

  private onGrabChanged(event: ShortcutEvent): void {
    if (this.disposed) return;
    if (event.state === 'Lost') {
      console.warn('[Shortcut] Lost:', event.error);
      this.lastError.value = event.error ?? 'the desktop took the shortcut away';
      this.active.value = false;
    } else {
      console.info('[Shortcut] Working again:', event.shortcut);
      this.lastError.value = null;
      this.active.value = true;
    }
  }

  private trigger(): void {
    console.info('[Shortcut] Triggering callback');
    try {
      const run = this.onTrigger();
      // The workflow reports its own failures; this only keeps a stray rejection from going unhandled.
      if (run instanceof Promise) run.catch((error) => console.error('[Shortcut] Workflow failed:', error));
    } catch (error) {
      console.error('[Shortcut] Workflow failed:', error);
    }
  }
}
