// The entry document draws the start screen's first lines (the title and the
// two ways into a job) in the first frame, before any script has run, so the
// window shows the screen it is opening at once. It stays until the page's own
// screen is there to take its place, in the same frame.
export const startFrameId = 'start-frame';

/** Removes the document's frame, once: from here on the page's own screen shows. */
export function dropStartFrame(doc: Document = document): void {
  doc.getElementById(startFrameId)?.remove();
}
