// Hands a mailto address to the browser, which opens the user's mail app; the page stays.
export function openMailApp(address: string): void {
  window.location.href = address;
}
