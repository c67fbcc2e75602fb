import type { ViewProps } from '../viewProps';

export function PopupView(_props: ViewProps) {
  return <main data-route="popup">Popup</main>;
}
