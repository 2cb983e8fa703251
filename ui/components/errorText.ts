/**
 * The message a page prints for a failure. Host calls reject with the host's bare error text; the
 * interface's own failures are `Error`s; the hosted service answers objects with a `message`.
 */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  if (typeof error === 'string') return error || 'Unknown error';
  if (error !== null && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return error === null || error === undefined || typeof error === 'object' ? 'Unknown error' : String(error);
}
