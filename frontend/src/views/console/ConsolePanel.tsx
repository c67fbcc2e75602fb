// The live console beside the settings tabs: the captured lines, coloured by kind, with Copy and Clear.

import type { ReadonlySignal } from '@preact/signals';
import { Copy } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import './console.css';

export type LineKind = 'error' | 'warning' | 'enhance' | 'plain';

/** The first matching rule decides: errors stay red even on an enhance run's line. */
export function lineKind(line: string): LineKind {
  if (line.includes('[ERR]')) return 'error';
  if (line.includes('[WARN]')) return 'warning';
  if (line.includes('[Enhance]')) return 'enhance';
  return 'plain';
}

export interface ConsolePanelProps {
  lines: ReadonlySignal<readonly string[]>;
  onCopy: () => void;
  onClear: () => void;
}

export function ConsolePanel({ lines, onCopy, onClear }: ConsolePanelProps) {
  const area = useRef<HTMLDivElement>(null);
  const shown = lines.value;

  useEffect(() => {
    const element = area.current;
    // Follow the newest line, as a terminal does.
    element?.scrollTo?.({ top: element.scrollHeight, behavior: 'smooth' });
  }, [shown]);

  return (
    <section class="console" aria-label="Console">
      <header class="console__header">
        <h2 class="console__title">Console</h2>
        <div class="console__actions">
          <button type="button" class="console__copy" title="Copy" aria-label="Copy" onClick={onCopy}>
            <Copy size={12} aria-hidden="true" />
          </button>
          <button type="button" class="console__clear" onClick={onClear}>
            Clear
          </button>
        </div>
      </header>
      <div class="console__lines" ref={area} role="log" aria-label="Console lines" tabIndex={0}>
        {shown.length === 0 ? (
          <p class="console__empty">Waiting for events...</p>
        ) : (
          shown.map((line, index) => (
            <div key={index} class={`console__line console__line--${lineKind(line)}`}>
              {line}
            </div>
          ))
        )}
      </div>
    </section>
  );
}
