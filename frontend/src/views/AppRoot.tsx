// Placeholder until the views land: shows which route this window loaded.
export function AppRoot() {
  const route = window.location.hash || '#/';
  return <main data-route={route}>Verbastra</main>;
}
