import { beforeEach, describe, expect, it, vi } from 'vitest';

// In the app: each dialog's call to the shell is kept, and answered from a queue.
const asked: { title?: string; default_path?: string | null }[] = [];
const answers: unknown[] = [];
vi.mock('../../shell/transport', async (original) => ({ ...(await original<typeof import('../../shell/transport')>()), inApp: true }));
vi.mock('../../shell/shell_api', () => {
  const call = (options: { title?: string; default_path?: string | null }) => {
    asked.push(options);
    return Promise.resolve(answers.shift() ?? null);
  };
  return { shellApi: { open: call, openOne: call, save: call } };
});
const dialogs = await import('../file_dialogs');

beforeEach(() => {
  dialogs.forgetLastFolders();
  asked.length = 0;
  answers.length = 0;
});

const starts = () => asked.map((a) => a.default_path ?? null);

describe('where the file dialogs start', () => {
  it("starts in the job's folder, then in the folder last chosen for the same kind of file; a cancel keeps it", async () => {
    const job = '/shop/jobs/Bracket.torvane';
    answers.push('/mnt/usb/Bracket.nc', null, ['/data/drawings/a.dxf', '/data/drawings/b.dxf'], '/shop/other/Copy.torvane');
    await dialogs.pickGcodeSavePath('Bracket.nc', 'nc', job);
    await dialogs.pickGcodeSavePath('Bracket.nc', 'nc', job); // cancelled
    await dialogs.pickDrawings(job);
    await dialogs.pickJobSavePath('Copy.torvane', job);
    await dialogs.pickGcodeSavePath('Bracket.nc', 'nc', job);
    await dialogs.pickJobToOpen(null);
    await dialogs.pickDrawings(null);
    await dialogs.pickDrawingExportPath('Bracket.dxf', 'dxf', job);
    expect(starts()).toEqual([
      '/shop/jobs/Bracket.nc',
      '/mnt/usb/Bracket.nc',
      '/shop/jobs',
      '/shop/jobs/Copy.torvane',
      '/mnt/usb/Bracket.nc',
      '/shop/other',
      '/data/drawings',
      '/shop/jobs/Bracket.dxf',
    ]);
  });

  it('keeps a bare name, or no folder, where nothing is known', async () => {
    await dialogs.pickJobSavePath('Plate.torvane');
    await dialogs.pickJobToOpen();
    await dialogs.pickDrawings();
    expect(starts()).toEqual(['Plate.torvane', null, null]);
  });
});
