// Routes clicks on external links (target "_blank") to the desktop's default handler. Which
// addresses may be opened is decided by the back end alone; a refusal is logged here.
import { messageOf } from './errors';

function onClick(event: MouseEvent): void {
  let element = event.target as Element | null;
  while (element && element.tagName !== 'A') element = element.parentElement;
  if (!element) return;
  const link = element as HTMLAnchorElement;
  const href = link.getAttribute('href') ?? '';
  if (!href || link.target !== '_blank') return;
  event.preventDefault();
  // Loaded on demand: most runs never open a link.
  void import('./bridge/urlOpening').then(({ openUrl }) => openUrl(href)).catch((error) => {
    console.error('[App] Failed to open link:', messageOf(error));
  });
}

export function installLinkOpener(): void {
  const attach = () => document.body.addEventListener('click', onClick);
  if (document.readyState === 'interactive' || document.readyState === 'complete') attach();
  else document.addEventListener('DOMContentLoaded', attach, { once: true });
}
