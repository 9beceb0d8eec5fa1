// The printed setup sheet over the page's own stores, for its browser check:
// the job of print_job.ts with the recorded three-sheet result made for it,
// a stock piece with a location, and the root's print area. `?edited` renames
// the job after the result was made. `window.torvanePrintTest.print()` asks
// for the print as the brand menu does.
import { createRoot } from 'react-dom/client';
import type { GenerateResult, Inventory } from '../../app/forms.ts';
import { useAppStore } from '../../app/app_store.ts';
import { useStockStore } from '../../app/stock_store.ts';
import { machine } from '../../app/tests/boot_fixtures.ts';
import { openEvents } from '../../shell/transport.ts';
import { useJobStore } from '../../job/job_store.ts';
import { useResultStore } from '../../job/result_store.ts';
import { preset } from '../../job/tests/fixtures.ts';
import { PrintArea, requestPrint, usePrintRequest } from '../../workspace/print/print_request.tsx';
import { printCopies, printParts, printSheet } from '../print_job.ts';
import recordedResult from '../../../app/tests/data/forms/answers/generate_result.json';

useAppStore.setState({ status: 'ready', machine: machine('shop-plasma', { display_units: 'mm' }), version: '1.0.0' });
useStockStore.setState({
  inventory: {
    schema: 3,
    next_sheet: 8,
    next_remnant: 1,
    history: [],
    items: [
      {
        id: 'st-7', label: 'S-0007', kind: 'sheet', material: 'Steel', thickness_mm: 10, w_mm: 1000, l_mm: 600, location: 'Rack B',
        status: 'in_stock', parent: null, created: '2025-01-01T00:00:00Z', updated: '2025-01-01T00:00:00Z', rev: 1,
      },
    ],
  } as Inventory,
});
const job = useJobStore.getState();
job.newJob(preset('Steel 10 mm'), printSheet);
job.addParts(printParts);
useJobStore.setState({ doc: { ...useJobStore.getState().doc, name: 'Brackets', instances: printCopies, stock: 'st-7' } });
useResultStore.getState().setResult(recordedResult as unknown as GenerateResult, useJobStore.getState().revision);
// An edit after generating, kept off the store's actions, which would close the gap of sheet 1.
if (new URLSearchParams(location.search).has('edited')) {
  const s = useJobStore.getState();
  useJobStore.setState({ doc: { ...s.doc, name: 'Brackets B' }, revision: s.revision + 1 });
}

declare global {
  interface Window {
    torvanePrintTest: { print(): void; printing(): boolean };
  }
}
window.torvanePrintTest = { print: requestPrint, printing: () => usePrintRequest.getState().on };

void openEvents().then(() => {
  createRoot(document.getElementById('root')!).render(
    <>
      <main className="boot" aria-label="Workspace">
        <p>The screen behind the print.</p>
      </main>
      <PrintArea />
    </>,
  );
});
