// A page whose code loads when it is first shown, or ahead of that with `preload`, so that the
// first page never waits for the others' code (each page is a chunk of its own).
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

export type LazyPage<P> = LazyExoticComponent<ComponentType<P>> & { preload: () => Promise<void> };

export function lazyPage<P extends object>(load: () => Promise<ComponentType<P>>): LazyPage<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<void> | undefined;
  const preload = () =>
    (loading ??= load().then((component) => {
      loaded = component;
    }));
  // Code that has loaded already is handed over by a thenable that answers at once, which React
  // takes without suspending: a preloaded page draws in the same pass as the frame around it.
  const page = lazy(() => {
    const ready = loaded;
    if (ready) return { then: (take: (m: { default: ComponentType<P> }) => void) => take({ default: ready }) } as never;
    return preload().then(() => ({ default: loaded! }));
  });
  return Object.assign(page, { preload });
}
