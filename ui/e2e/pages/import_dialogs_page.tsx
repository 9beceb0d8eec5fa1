// The import dialogs and the sample file section over the commands of the
// stand-in, which answers them from a script or hands them on to the
// program: ?tools=<path> and ?post=<path> give the files that "Import Tools"
// and "Import Post" read, as the presets and machine pages will; each
// answer is shown as JSON under "Answer". The sample section shows the
// machine in use with its comment style as edited here.
import { useState } from 'react';
import type { PostConfig } from '../../app/forms.ts';
import { useAppStore } from '../../app/app_store.ts';
import { errorMessage } from '../../app/bridge.ts';
import { services } from '../../app/services.ts';
import { Button } from '../../controls/buttons.tsx';
import { SegmentedControl } from '../../controls/choice.tsx';
import { registerImportDialogs } from '../../dialogs/import_dialogs.ts';
import { dialogs } from '../../job/dialog_queue.ts';
import { mountSettingsPage } from './settings_host.tsx';
import { useToastStore } from '../../job/toast_store.ts';
import { SampleFileSection } from '../../settings/sample_file.tsx';

registerImportDialogs();
const asked = new URLSearchParams(location.search);
const tools = asked.get('tools');
const postPath = asked.get('post');

async function run(title: string, work: () => Promise<unknown>, show: (answer: unknown) => void) {
  try {
    show(await work());
  } catch (e) {
    useToastStore.getState().show({ kind: 'error', title, detail: errorMessage(e) });
  }
}

function Page() {
  const machine = useAppStore((s) => s.machine);
  const [comments, setComments] = useState<PostConfig['comment_style'] | null>(null);
  const [answer, setAnswer] = useState<string>('');
  const show = (a: unknown) => setAnswer(JSON.stringify(a));
  if (!machine) return <main>Loading</main>;
  const edited = { ...machine, post: { ...machine.post, comment_style: comments ?? machine.post.comment_style } };
  const api = services.api;
  return (
    <main className="settings-page">
      <div className="button-row">
        {tools && (
          <Button
            onClick={() =>
              run(
                "Couldn't Import the Tools",
                async () => dialogs.toolImport(await api.readToolLibrary(tools, emptyFill), (fill) => api.readToolLibrary(tools, fill)),
                show,
              )
            }
          >
            Import Tools
          </Button>
        )}
        {postPath && (
          <Button onClick={() => run("Couldn't Import the Post", async () => dialogs.postImport(await api.readPostFile(postPath), machine.post), show)}>
            Import Post
          </Button>
        )}
        <SegmentedControl
          ariaLabel="Comment style"
          value={edited.post.comment_style}
          onChange={(v) => setComments(v as PostConfig['comment_style'])}
          options={[
            { value: 'Paren', label: 'Parentheses' },
            { value: 'Semicolon', label: 'Semicolons' },
            { value: 'None', label: 'No Comments' },
          ]}
        />
      </div>
      <output aria-label="Answer">{answer}</output>
      <SampleFileSection machine={edited} />
    </main>
  );
}

const emptyFill = { lead_in: null, pierce_delay_s: null, part_spacing_mm: null, edge_margin_mm: null };

mountSettingsPage(<Page />);
