import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../../frontend/src/bridge/transport';
import { installLinkOpener } from '../../frontend/src/linkOpener';
import { FakeBackEnd, captureConsole } from './state/fakes';

let previousTransport: Transport | null = null;

beforeAll(() => {
  // The test DOM opens a clicked link itself before the page's handler runs; a test must not
  // reach the network or other pages.
  const { settings } = (window as unknown as { happyDOM: { settings: { navigation: Record<string, boolean> } } }).happyDOM;
  settings.navigation.disableMainFrameNavigation = true;
  settings.navigation.disableChildPageNavigation = true;
  installLinkOpener();
});

afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
  if (previousTransport) setTransport(previousTransport);
  previousTransport = null;
});

/** Clicks a link's content, as users do; returns whether the page's own navigation was stopped. */
function click(href: string, target: string): boolean {
  const link = document.createElement('a');
  link.setAttribute('href', href);
  link.target = target;
  const label = document.createElement('span');
  label.textContent = 'link';
  link.append(label);
  document.body.append(link);
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  label.dispatchEvent(event);
  return event.defaultPrevented;
}

function backEnd(): FakeBackEnd {
  const fake = new FakeBackEnd();
  previousTransport = setTransport(fake);
  return fake;
}

describe('link opener', () => {
  it('hands every new-window link to the back end, which alone decides what may open', async () => {
    for (const href of ['https://example.com/keys', 'mailto:someone@example.com', 'file:///etc/passwd']) {
      const fake = backEnd().on('plugin:shell|open', () => null);
      expect(click(href, '_blank'), href).toBe(true);
      await vi.waitFor(() => expect(fake.calls).toEqual([{ cmd: 'plugin:shell|open', args: { path: href } }]));
    }
  });

  it('leaves links that stay in the page to the page', () => {
    backEnd();
    expect(click('https://example.com/', '')).toBe(false);
    expect(click('', '_blank')).toBe(false);
  });

  it('logs the refusal of an address the back end does not open', async () => {
    const fake = backEnd();
    fake.fail('plugin:shell|open', 'Refused to open file:///etc/passwd');
    const log = captureConsole();
    click('file:///etc/passwd', '_blank');
    await vi.waitFor(() =>
      expect(log.lines).toContainEqual({ level: 'error', text: '[App] Failed to open link:', args: ['Refused to open file:///etc/passwd'] }),
    );
  });
});
