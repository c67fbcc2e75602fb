import type { SettingsViewProps } from '../viewProps';

export function SettingsView(_props: SettingsViewProps) {
  return <main data-route="settings">Settings</main>;
}
