// Work for an element that only matters once it can be seen: done at once when the element is in
// or near the visible part of its scrolling box, else when scrolling brings it near.

/** How far outside the visible box an element counts as near: about a screen of scrolling. */
export const NEAR_VIEW_MARGIN = 800;

/** The nearest ancestor that scrolls vertically, or null when only the window does. */
function scrollingBox(element: Element): Element | null {
  for (let box = element.parentElement; box; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return box;
  }
  return null;
}

/**
 * Calls `run` once, at once when `element` is within `NEAR_VIEW_MARGIN` pixels of what its
 * scrolling box shows (so it is ready in the first frame drawn), else as soon as it comes that
 * near. The answer stops the waiting. Without IntersectionObserver `run` is called at once.
 */
export function whenNearView(element: Element, run: () => void): () => void {
  if (typeof IntersectionObserver === 'undefined') {
    run();
    return () => {};
  }
  const box = scrollingBox(element);
  const shown = box ? box.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
  const at = element.getBoundingClientRect();
  if (at.bottom >= shown.top - NEAR_VIEW_MARGIN && at.top <= shown.bottom + NEAR_VIEW_MARGIN) {
    run();
    return () => {};
  }
  // The box is the root: a margin around the window would not reach past the box's own clip.
  const observer = new IntersectionObserver(
    (entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      observer.disconnect();
      run();
    },
    { root: box, rootMargin: `${NEAR_VIEW_MARGIN}px 0px` },
  );
  observer.observe(element);
  return () => observer.disconnect();
}
