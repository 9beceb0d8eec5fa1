// The printed setup sheets while a print is asked for: one page per sheet of
// the job, rendered for print only, the print dialog opened over them on the
// next frame, and the request let go when the print is over (printed or
// cancelled). In the app's window the shell opens the dialog and says when it
// is over; in a browser (a plain one, or over the headless program) the page
// prints itself.
import { useEffect } from 'react';
import { errorMessage, inApp } from '../../app/bridge';
import { machineUnits } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { shellApi } from '../../shell/shell_api';
import { cx } from '../../styles/classes';
import { clock } from '../../job/clock';
import { sheetCount } from '../../job/job_doc';
import { useJobStore } from '../../job/job_store';
import { toast } from '../../job/toast_store';
import { SetupSheet } from './setup_sheet';
import { usePrintRequest } from './print_request';

/** The browser's own print: its end comes as afterprint, or as print media ending. */
function printInPage(finish: () => void, offs: (() => void)[]): void {
  window.addEventListener('afterprint', finish);
  offs.push(() => window.removeEventListener('afterprint', finish));
  const media = typeof window.matchMedia === 'function' ? window.matchMedia('print') : null;
  if (media) {
    const change = (e: MediaQueryListEvent) => {
      if (!e.matches) finish();
    };
    media.addEventListener('change', change);
    offs.push(() => media.removeEventListener('change', change));
  }
  window.print();
}

/**
 * Opens the print dialog on the next frame and calls `done` once when the
 * print is over; answers the function that cancels both. The shell's window
 * prints for the page; a shell without one (headless, the page in a browser)
 * answers that the page prints itself.
 */
export function startPrinting(done: () => void): () => void {
  let over = false;
  const finish = () => {
    if (over) return;
    over = true;
    done();
  };
  const offs: (() => void)[] = [];
  // Listening first: the shell may report the end before it answers.
  if (inApp) offs.push(shellApi.listen('print-finished', finish));
  let frameId: number | null = clock.frame(() => {
    frameId = null;
    if (!inApp) return printInPage(finish, offs);
    shellApi.print().then(
      (by) => {
        if (by === 'page' && !over) printInPage(finish, offs);
      },
      (e: unknown) => {
        if (over) return;
        toast.error("Couldn't Print the Setup Sheet", errorMessage(e));
        finish();
      },
    );
  });
  return () => {
    over = true;
    if (frameId !== null) clock.cancelFrame(frameId);
    for (const off of offs) off();
  };
}

export function PrintHost() {
  const on = usePrintRequest((s) => s.on);
  const count = useJobStore((s) => sheetCount(s.doc));
  const units = useAppStore((s) => machineUnits(s.machine));
  useEffect(() => {
    if (!on) return;
    return startPrinting(() => usePrintRequest.setState({ on: false }));
  }, [on]);
  if (!on) return null;
  return (
    <div className={cx('print-only')}>
      {Array.from({ length: count }, (_, index) => (
        <SetupSheet key={index} index={index} count={count} units={units} />
      ))}
    </div>
  );
}
