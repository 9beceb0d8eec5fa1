// The workspace's top bar: the brand menu, the two tabs, the job's name and
// the actions of the tab shown (generate on Prepare; mark, save and send, or
// regenerate after an edit, on Preview).
import { useState } from 'react';
import { ClipboardCheck, FileDown, Play, RefreshCw, Send } from 'lucide-react';
import { Button, Tooltip, type ButtonProps } from '../controls/buttons';
import { cx } from '../styles/classes';
import { shortcutText } from '../lib/shortcut_text';
import { useJobStore } from '../job/job_store';
import { useViewStore, type Tab } from '../job/view_store';
import { readyResultOf, resultStale, useResultStore } from '../job/result_store';
import { useArrangeStore } from '../job/arrange_store';
import { generateJob, switchTab } from '../job/job_actions';
import { markAsCut, saveGcode, sendJobToTable } from '../job/output_actions';
import { BrandMenu } from './brand_menu';
import { JobNameField } from './job_name_field';
import { anyPlaced } from './selection';

export const placeFirstTitle = 'Place parts on the sheet first';

const tabLabels: Record<Tab, string> = { prepare: 'Prepare', preview: 'Preview' };

function Tabs() {
  const tab = useViewStore((s) => s.tab);
  return (
    <div className={cx('tabs')} role="group" aria-label="Workspace">
      {(['prepare', 'preview'] as const).map((t) => (
        <button
          key={t}
          type="button"
          className={cx('tab', t === tab && 'tab--active')}
          aria-current={t === tab ? 'page' : undefined}
          onClick={() => void switchTab(t)}
        >
          {tabLabels[t]}
        </button>
      ))}
    </div>
  );
}

/**
 * A primary action with its hover text as a tip that belongs to the button:
 * a native title outlives a button that a click replaces under the pointer
 * (Generate gives way to Send to Table), the tip goes with it. A disabled
 * button takes no pointer events, so it shows the text as its title.
 */
function ActionButton({ tip, ...props }: ButtonProps & { tip: string }) {
  return (
    <Tooltip label={tip}>
      <Button {...props} title={props.disabled ? tip : undefined} />
    </Tooltip>
  );
}

/** The stores' values the actions read: whether anything is placed, and the result's state. */
function useOutputState() {
  const placed = useJobStore((s) => anyPlaced(s.doc));
  const revision = useJobStore((s) => s.revision);
  const result = useResultStore((s) => s.result);
  const resultRevision = useResultStore((s) => s.revision);
  const generating = useResultStore((s) => s.generating);
  const arranging = useArrangeStore((s) => s.running);
  return {
    placed,
    generating,
    arranging,
    stale: resultStale(result, resultRevision, revision),
    allReady: readyResultOf(result, resultRevision, revision) !== null,
  };
}

function PreviewActions({ placed, generating, arranging, stale, allReady }: ReturnType<typeof useOutputState>) {
  const [sending, setSending] = useState(false);
  const send = () => {
    setSending(true);
    void sendJobToTable().finally(() => setSending(false));
  };
  return (
    <>
      <Button icon={ClipboardCheck} disabled={!placed} onClick={() => void markAsCut()}>
        Mark as Cut
      </Button>
      {stale ? (
        <ActionButton
          variant="primary"
          icon={RefreshCw}
          busy={generating}
          disabled={!placed || arranging}
          tip={`Regenerate (${shortcutText('G')})`}
          onClick={() => void generateJob()}
        >
          Regenerate
        </ActionButton>
      ) : (
        <>
          <Button icon={FileDown} disabled={!allReady} onClick={() => void saveGcode()}>
            Save G-code
          </Button>
          <Button variant="primary" icon={Send} busy={sending} disabled={!allReady} onClick={send}>
            Send to Table
          </Button>
        </>
      )}
    </>
  );
}

export function TopBar() {
  const tab = useViewStore((s) => s.tab);
  const state = useOutputState();
  return (
    <header className={cx('topbar')}>
      <BrandMenu />
      <Tabs />
      <div className={cx('topbar__center')}>
        <JobNameField />
      </div>
      <div className={cx('topbar__actions')}>
        {tab === 'prepare' ? (
          <ActionButton
            variant="primary"
            icon={Play}
            busy={state.generating}
            disabled={!state.placed || state.arranging}
            tip={state.placed ? `Generate (${shortcutText('G')})` : placeFirstTitle}
            onClick={() => void generateJob()}
          >
            Generate
          </ActionButton>
        ) : (
          <PreviewActions {...state} />
        )}
      </div>
    </header>
  );
}
