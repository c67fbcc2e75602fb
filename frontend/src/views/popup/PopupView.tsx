// The popup window: the text of the last "Translate & Popup" run and its translation, with a copy
// button and a close button.

import { Check, Copy, Languages } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { emit } from '../../bridge/event';
import { languageName } from '../../engine/languages';
import { messageOf } from '../../errors';
import { ClipboardAccess } from '../../workflows/clipboardAccess';
import { DesktopCommands } from '../../workflows/desktopCommands';
import { POPUP_READY_EVENT, TRANSLATION_RESULT_EVENT, type PopupRecord } from '../../workflows/events';
import { useAppEvent } from '../useAppEvent';
import type { ViewProps } from '../viewProps';
import './popup.css';

/** A record that has not come by then is not coming: the view stops waiting. */
export const POPUP_WAIT_MS = 3000;
/** Long enough to read "Copied!", short enough to copy again soon. */
export const COPIED_MS = 1500;

/** Names shown in the header before any record came. */
const NO_RECORD_SOURCE = 'Auto';
const NO_RECORD_TARGET = 'English';

function isRecord(value: unknown): value is PopupRecord {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    ['original', 'translated', 'sourceLang', 'targetLang'].every((key) => typeof record[key] === 'string') &&
    [undefined, 'arriving', 'failed'].includes(record.phase as string | undefined) &&
    (record.phase !== 'failed' || typeof record.error === 'string')
  );
}

/** Follows "translation-result" for the page's life; every record replaces the one shown. */
function useLatestRecord() {
  const [record, setRecord] = useState<PopupRecord | null>(null);
  const [waiting, setWaiting] = useState(true);

  useEffect(() => {
    const timer = setTimeout(() => setWaiting(false), POPUP_WAIT_MS);
    return () => clearTimeout(timer);
  }, []);

  useAppEvent<unknown>(
    TRANSLATION_RESULT_EVENT,
    (payload) => {
      console.info('[Popup] Received translation:', payload);
      if (!isRecord(payload)) return;
      setRecord(payload);
      setWaiting(false);
    },
    '[Popup] Could not listen for results:',
    // The run that created this window may have sent its record before this page listened.
    () => emit(POPUP_READY_EVENT).catch((error) => console.error('[Popup] Could not ask for the result:', messageOf(error))),
  );

  return { record, waiting };
}

/** "Copied!" for a while after each copy that started while it was not showing. */
function useCopy(translated: string | undefined) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clipboard = useRef(new ClipboardAccess());

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    if (!translated) return;
    if (!(await clipboard.current.write(translated))) return;
    setCopied(true);
    // A second press within the time writes again but does not lengthen it.
    timer.current ??= setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  };

  return { copied, copy };
}

function close(): void {
  new DesktopCommands().hidePopup().catch((error) => console.error('[Popup] Could not close:', messageOf(error)));
}

function TextBox({
  id,
  caption,
  text,
  tone,
  arriving = false,
}: {
  id: string;
  caption: string;
  text: string;
  tone: 'original' | 'translated';
  /** More of the text is on its way. */
  arriving?: boolean;
}) {
  return (
    <section class="popup-pair">
      <h2 id={id} class="popup-caption">
        {caption}
      </h2>
      {/* Focusable so that a long text can be scrolled from the keyboard. */}
      <div
        class={`popup-box popup-box--${tone}${arriving ? ' popup-box--arriving' : ''}`}
        role="region"
        aria-labelledby={id}
        aria-busy={arriving}
        tabIndex={0}
      >
        {arriving && !text ? (
          <p class="popup-text popup-waiting">
            <span class="popup-spinner" aria-hidden="true" />
            Translating...
          </p>
        ) : (
          <p class="popup-text">{text}</p>
        )}
      </div>
    </section>
  );
}

export function PopupView(_props: ViewProps) {
  const { record, waiting } = useLatestRecord();
  // Only a complete answer is offered for copying: part of one would pass for the whole.
  const complete = record && record.phase === undefined ? record : null;
  const { copied, copy } = useCopy(complete?.translated);

  let body;
  if (waiting) {
    body = (
      <p class="popup-centred">
        <span class="popup-spinner" aria-hidden="true" />
        Loading...
      </p>
    );
  } else if (record) {
    body = (
      <>
        <TextBox id="popup-original" caption="Original" text={record.original} tone="original" />
        <TextBox
          id="popup-translated"
          caption="Translated"
          text={record.translated}
          tone="translated"
          arriving={record.phase === 'arriving'}
        />
        {record.phase === 'failed' && (
          <p class="popup-failure" role="alert">
            {record.error}
          </p>
        )}
      </>
    );
  } else {
    body = <p class="popup-centred popup-empty">No translation data</p>;
  }

  return (
    <main data-route="popup" class="popup">
      <header class="popup-header">
        <Languages class="popup-header-icon" size={14} aria-hidden="true" />
        {/* A paragraph, so that screen readers get the text: a bare header exposes none. */}
        <p class="popup-languages">
          {record ? languageName(record.sourceLang) : NO_RECORD_SOURCE} → {record ? languageName(record.targetLang) : NO_RECORD_TARGET}
        </p>
      </header>
      <div class="popup-body">{body}</div>
      <footer class="popup-footer">
        <button
          type="button"
          class={`popup-button popup-copy${copied ? ' popup-copy--copied' : ''}`}
          disabled={!complete}
          onClick={() => void copy()}
        >
          {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
          {copied ? 'Copied!' : 'Copy Result'}
        </button>
        <button type="button" class="popup-button popup-close" onClick={close}>
          Close
        </button>
      </footer>
    </main>
  );
}
