// The print request and the root's print area. The pages and the printing
// come in a chunk of their own, loaded at the first request, so the start
// screen's script carries only this switch.
import { create } from 'zustand';
import { lazyPart } from '../../app/lazy_part';
import { screens } from '../../app/screens';

export const usePrintRequest = create<{ on: boolean }>(() => ({ on: false }));

/** Asks for the printed setup sheets; a request while printing changes nothing. */
export function requestPrint(): void {
  if (!usePrintRequest.getState().on) usePrintRequest.setState({ on: true });
}

const LoadedHost = lazyPart(() => import('./print_host').then((m) => m.PrintHost));

/** Shows nothing until asked; then the host prints the pages and lets the request go. */
export function PrintArea() {
  const on = usePrintRequest((s) => s.on);
  return on ? <LoadedHost /> : null;
}

export function registerPrintHost(): void {
  screens.printArea = PrintArea;
  screens.printSetupSheet = requestPrint;
}
