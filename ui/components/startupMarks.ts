// Marks on the page's performance timeline for the steps of the start-up, up to the first page
// drawn with its data; the start-up benchmark (bench/app.sh) reads them. A mark costs a
// timestamp, and none is set once the first page's data has been drawn.
const PREFIX = 'larkspan:';
let open = typeof performance !== 'undefined' && typeof performance.mark === 'function';

export function startupMark(step: string): void {
  if (open) performance.mark(PREFIX + step);
}

/**
 * Marks `step` painted after the engine's next frame: its animation-frame callbacks run just
 * before it draws, and a task queued from one runs after. `last` ends the marks.
 */
export function startupPainted(step: string, last = false): void {
  if (!open || typeof requestAnimationFrame !== 'function') return;
  requestAnimationFrame(() =>
    setTimeout(() => {
      startupMark(`${step} painted`);
      if (last) open = false;
    }, 0),
  );
}
