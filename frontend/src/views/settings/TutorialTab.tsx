// Tutorial tab: how to start, the shortcuts, tips and how a run works.

import { BookOpen, Keyboard, Zap } from 'lucide-preact';
import type { AppState } from '../../state/appState';
import { formatShortcut } from '../../state/formatShortcut';
import './tutorialTab.css';

const QUICK_START = [
  'Set your API key in General tab',
  'Select target language',
  'Select any text in any app',
  'Press shortcut to translate!',
];

const TIPS: readonly [string, string][] = [
  ['Terminal support:', 'Works in xterm, GNOME Terminal, Konsole, etc. Reads the selected text without Ctrl+C and pastes with Shift+Insert.'],
  ['Built-in Free:', 'Works instantly! But has shared rate limits.'],
  ['Own API Key:', 'For better speed & limits, get free key from Groq or OpenRouter.'],
  ['Auto-detect:', 'Source language is auto-detected, just set target language.'],
  ['Popup mode:', "Use when you don't want to replace the original text."],
  ['Wayland:', 'Where the desktop lets no program take key combinations, bind the commands the Shortcuts tab shows in its own keyboard settings.'],
];

const HOW_IT_WORKS: readonly [string, string][] = [
  ['Select', 'text in any application'],
  ['Copy', 'text to clipboard (automatic)'],
  ['Translate', 'via AI API'],
  ['Paste', 'result (replace) or show popup'],
];

export function TutorialTab({ state }: { state: AppState }) {
  const s = state.settings.value;
  const shortcuts = [
    { kind: 'translate', label: 'Translate & Replace', accelerator: s.shortcut, text: 'Select text → Press shortcut → Text replaced with translation' },
    { kind: 'popup', label: 'Translate & Popup', accelerator: s.popupShortcut, text: 'Select text → Press shortcut → Shows popup with translation (no replace)' },
    ...(s.enhanceEnabled
      ? [{ kind: 'enhance', label: 'Enhance & Replace', accelerator: s.enhanceShortcut, text: 'Select text → Press shortcut → Text improved for clarity & grammar' }]
      : []),
  ];
  return (
    <div class="cards">
      <section class="card" aria-labelledby="tutorial-quick-start">
        <h2 class="card__caption" id="tutorial-quick-start">
          <Zap size={14} aria-hidden="true" />
          Quick Start
        </h2>
        <ol class="tutorial-list">
          {QUICK_START.map((step, index) => (
            <li key={step}>
              <span class="tutorial-list__number">{index + 1}.</span> {step}
            </li>
          ))}
        </ol>
      </section>

      <section class="card" aria-labelledby="tutorial-shortcuts">
        <h2 class="card__caption" id="tutorial-shortcuts">
          <Keyboard size={14} aria-hidden="true" />
          Shortcuts
        </h2>
        {shortcuts.map((row) => (
          <div class="tutorial-shortcut" key={row.kind}>
            <div class="tutorial-shortcut__head">
              <span class="tutorial-shortcut__label">{row.label}</span>
              <kbd class={`chip chip--${row.kind}`}>{formatShortcut(row.accelerator)}</kbd>
            </div>
            <div class="tutorial-shortcut__text">{row.text}</div>
          </div>
        ))}
      </section>

      <section class="card" aria-labelledby="tutorial-tips">
        <h2 class="card__caption" id="tutorial-tips">
          <BookOpen size={14} aria-hidden="true" />
          Tips
        </h2>
        <ul class="tutorial-tips">
          {TIPS.map(([lead, text]) => (
            <li key={lead}>
              <strong>{lead}</strong> {text}
            </li>
          ))}
        </ul>
      </section>

      <section class="card" aria-labelledby="tutorial-how">
        <h2 class="card__caption" id="tutorial-how">
          How It Works
        </h2>
        <div class="tutorial-how">
          {HOW_IT_WORKS.map(([word, text], index) => (
            <div key={word}>
              {index + 1}. <span class="tutorial-how__word">{word}</span> {text}
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}
