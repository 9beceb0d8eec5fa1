// The start screen with one of the small dialogs open over it:
// ?dialog=confirm|save-changes|pin|import-choice|written|update|send-again|issues,
// and the import dialogs with the native side's recorded answers: ?dialog=tool-import|post-import,
// and the AI setup dialog for presets (its commands answered by the stand-in): ?dialog=ai-setup,
// and the part editor on the recorded part: ?dialog=part-editor (a pocket added) and
// ?dialog=part-editor-bevels (its contours cut into sides, on a machine with a bevel head),
// and the licences dialog over a short notices text: ?dialog=licenses.
// and the calibration dialogs (their commands answered by the stand-in): ?dialog=kerf-calibration and
// ?dialog=bevel-calibration (on a machine with a bevel head),
// and the stock dialogs over a job of two sheets with the recorded stock: ?dialog=mark-cut (its
// first sheet, which the stock records as cut) and ?dialog=stock-picker (its search answered by the stand-in).
// The dialogs' own actions are held so each stays in the state it opens in.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { TooltipProvider } from '../../controls/buttons.tsx';
import { useAppStore } from '../../app/app_store.ts';
import { StartScreen } from '../../app/start_screen.tsx';
import { bootstrap } from '../../app/tests/boot_fixtures.ts';
import { DialogHost } from '../../dialogs/dialog_host.tsx';
import { ToastsView } from '../../dialogs/toasts_view.tsx';
import { dialogActions } from '../../dialogs/dialog_actions.ts';
import { dialogs, registerDialog } from '../../job/dialog_queue.ts';
import { registerImportDialogs } from '../../dialogs/import_dialogs.ts';
import { registerAiSetupDialog } from '../../dialogs/ai_setup/register.ts';
import { registerPartEditorDialog } from '../../dialogs/part_editor/register.ts';
import { registerLicensesDialog } from '../../dialogs/licenses_register.ts';
import { noticesSource } from '../../dialogs/licenses_dialog.tsx';
import { registerCalibrationDialogs } from '../../dialogs/calibration/register.ts';
import { MarkCutDialog } from '../../dialogs/mark_cut_dialog.tsx';
import { StockPickerDialog } from '../../dialogs/stock_picker.tsx';
import { useStockStore } from '../../app/stock_store.ts';
import { emptyJobDoc } from '../../job/job_doc.ts';
import { useJobStore } from '../../job/job_store.ts';
import { preset as fixturePreset } from '../../job/tests/fixtures.ts';
import type { Inventory, PartInfo, PostFile, ToolLibrary } from '../../app/forms.ts';
import recordedPart from '../../../app/tests/data/forms/answers/part_info.json';
import postFileText from '../../../app/tests/data/forms/answers/post_file.json?raw';
import toolLibraryText from '../../../app/tests/data/forms/answers/settings_tool_library.json?raw';
import inventoryText from '../../../app/tests/data/forms/answers/inventory.json?raw';

const info = bootstrap({
  recent: [{ path: '/home/shop/jobs/gussets.torvane', name: 'Gussets', opened: new Date().toISOString(), exists: true }],
});
useAppStore.setState({ status: 'ready', machine: info.machine, version: info.app_version, recent: info.recent });
registerImportDialogs();
registerLicensesDialog();
// The page build writes the real text; the test pages show one of the same layout.
noticesSource.load = async () =>
  [
    'Torvane Open Source Licenses',
    '',
    'Torvane contains the open-source software listed below, each with its version and its licence.',
    'The licence texts follow the lists.',
    '',
    'Native Libraries (2)',
    '  fmt 9.1.0 (MIT)',
    '  pugixml 1.13 (MIT)',
    '',
    'Page Packages (2)',
    '  react 19.3.1 (MIT)',
    '  zustand 5.1.0 (MIT)',
    '',
    'License Texts (1)',
    '',
    '='.repeat(80),
    'react 19.3.1, zustand 5.1.0',
    '-'.repeat(80),
    '',
    'MIT License',
    '',
    'Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction.',
    'https://example.test/a-very-long-address-that-has-no-spaces-at-all-and-must-break-somewhere-inside-the-box-rather-than-widen-it',
  ].join('\r\n');
registerAiSetupDialog();
registerPartEditorDialog();
registerCalibrationDialogs();
const toolLibrary = JSON.parse(toolLibraryText) as ToolLibrary;

dialogActions.installUpdate = (_url, onProgress) => {
  onProgress(0.42);
  return new Promise(() => {});
};

const plate = recordedPart as PartInfo;
const withPocket: PartInfo = {
  ...plate,
  features: [
    ...plate.features,
    { kind: 'Pocket', layer: 'POCKET 3', depth_mm: 3, outline: [15, -12, 40, -12, 40, 12, 15, 12], closed: true, islands: [], diameter_mm: null },
  ],
};
const sideOf = (first: number) => ({ contour: plate.outer_id, first, count: 1, points: [...plate.outline, ...plate.outline].slice(2 * first, 2 * first + 4) });
const withSides: PartInfo = { ...plate, sides: [0, 1, 2, 3].map(sideOf).concat({ contour: plate.hole_ids[0], first: 0, count: 2, points: plate.holes[0] }) };
const editBevels = () => {
  useAppStore.setState({ machine: { ...info.machine!, display_units: 'mm', post: { ...info.machine!.post, bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 90 } } } });
  return dialogs.editPart(withSides, 'mm');
};

const coupon = fixturePreset('mild-6', 5, { name: 'Mild 6', thickness_mm: 6 });
const calibrateBevel = () => {
  useAppStore.setState({ machine: { ...info.machine!, post: { ...info.machine!.post, bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 30 } } } });
  return dialogs.calibrateBevel(coupon, 'in');
};

// The Brackets job of the recorded stock, cut from its sheet S-0001: three plates on its first sheet, one on a second.
registerDialog('mark-cut', MarkCutDialog);
registerDialog('stock-picker', StockPickerDialog);
const recordedStock = JSON.parse(inventoryText) as Inventory;
const onStock = () => {
  const mild = fixturePreset('mild-6', 5, { name: 'Mild 6', material: 'Mild steel', thickness_mm: 6 });
  const at = (x: number, sheet: number) => ({ x_mm: x, y_mm: 300, rotation_deg: 0, mirrored: false, sheet });
  const instances = [at(200, 0), at(600, 0), at(1000, 0), at(200, 1)].map((placed, k) => ({ id: `copy-${k}`, part_id: plate.id, placed, locked: false, mirrored: false }));
  useJobStore.setState({
    open: true,
    id: recordedStock.history[0].job_id,
    doc: { ...emptyJobDoc(mild, { w_mm: 3000, l_mm: 1500, label: null }), name: 'Brackets', partIds: [plate.id], instances },
    parts: { [plate.id]: plate },
  });
  useStockStore.setState({ inventory: recordedStock });
};

const open: Record<string, () => Promise<unknown>> = {
  confirm: () =>
    dialogs.confirm({ title: 'Delete Preset?', message: 'Mild steel 6 mm is deleted for good.', confirm: 'Delete', cancel: 'Cancel', danger: true }),
  'save-changes': () => dialogs.saveChanges('Gussets'),
  pin: () => dialogs.pin('Settings changes need the admin PIN.'),
  'import-choice': () =>
    dialogs.importChoice(
      { kind: 'needs_choice', pending_id: 'p1', file_name: 'Plate.DXF', units_missing: true, part_count: 3, as_inches: [254, 127], as_mm: [10, 5] },
      'in',
      2,
    ),
  written: () => dialogs.written('Sent to the Table', 'gussets.nc', { root: '/media/shop/USB', label: 'USB DISK' }),
  update: () => dialogs.update('1.5.0', 'https://example.test/manifest.json'),
  'send-again': () => dialogs.sendAgain('yesterday', 'S-12 and S-14'),
  issues: () =>
    dialogs.issues('Fix These Before Generating', 'On sheet 2: some parts overlap, sit too close, or hang off the sheet.', [
      { severity: 'Warning', code: 'TabsLeftOut', message: 'Gusset-1 is too small for tabs.', part_id: null, instance_id: null, at: null },
      { severity: 'Error', code: 'Overlap', message: 'Gusset-1 and Gusset-2 overlap.', part_id: null, instance_id: null, at: { x: 100, y: 50 } },
    ]),
  'tool-import': () => dialogs.toolImport(toolLibrary, async () => toolLibrary),
  'post-import': () => dialogs.postImport(JSON.parse(postFileText) as PostFile, info.machine!.post),
  'ai-setup': () => dialogs.aiSetup('presets', null),
  'part-editor': () => dialogs.editPart(withPocket, 'in'),
  'part-editor-bevels': editBevels,
  licenses: () => dialogs.licenses(),
  'kerf-calibration': () => dialogs.calibrateKerf(coupon, 'in'),
  'bevel-calibration': calibrateBevel,
  'mark-cut': () => (onStock(), dialogs.markCut(0)),
  'stock-picker': () => (onStock(), dialogs.stockPicker()),
};

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <TooltipProvider>
      <StartScreen />
      <DialogHost />
      <ToastsView />
    </TooltipProvider>
  </StrictMode>,
);

const asked = new URLSearchParams(location.search).get('dialog');
if (asked && open[asked]) void open[asked]();
