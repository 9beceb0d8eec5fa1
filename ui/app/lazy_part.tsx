// Screens and dialogs that the start screen never shows come in chunks of
// their own, loaded at their first mount, so the start screen's script stays
// small. Until its chunk is there, a quiet placeholder holds the place.
import { lazy, Suspense, type ComponentType } from 'react';

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>, Placeholder: ComponentType | null = null): ComponentType<P> {
  const Loaded = lazy(async () => ({ default: await load() }));
  function LazyPart(props: P) {
    return (
      <Suspense fallback={Placeholder ? <Placeholder /> : null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return LazyPart;
}
