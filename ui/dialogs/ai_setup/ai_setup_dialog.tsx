// The AI setup dialog: the prompt the native side writes for the user's own
// assistant, the assistant's reply pasted back (or opened as a file) and
// checked natively, and the review of a checked answer, item by item. The
// reply is only ever handed to the native reader; the page never evaluates
// it. The dialog changes nothing: it answers what the user chose to use.
import { useEffect, useRef, useState } from 'react';
import { Copy, FolderOpen } from 'lucide-react';
import type { AiAnswer, MachineProfile } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { errorMessage } from '../../app/bridge';
import { services } from '../../app/services';
import { Button } from '../../controls/buttons';
import { Modal } from '../../controls/modal';
import type { DialogComponentProps } from '../../job/dialog_queue';
import { toast } from '../../job/toast_store';
import { pickSetupFile } from '../../lib/file_dialogs';
import { cx } from '../../styles/classes';
import { copyText } from './copy_text';
import { ProblemList, ReviewBody } from './review_step';
import { changeAgainstBase, initialChoice, primaryButton, reviewOutcome, type ReviewChoice, type ReviewContext } from './review_state';
import { aiTitle, chooseOtherLabel, otherMachineNote, problemsLead, promptDescription, replyDescription, reviewDescription } from './setup_texts';

type Step = 'prompt' | 'answer' | 'review';

/** How the reply was read, kept so the same reply can be read against another base. */
type Reader = { from: 'text'; text: string } | { from: 'file'; path: string };

const stopKey = (event: { stopPropagation(): void }) => event.stopPropagation();
const noChoice: ReviewChoice = { picked: new Set(), groups: new Map(), machineKeys: new Set() };

export function AiSetupDialog({ request, answer }: DialogComponentProps<'ai-setup'>) {
  const { scope, base, other: offer } = request.props;
  const inUse = useAppStore((s) => s.machine);
  const machines = useAppStore((s) => s.machines);
  const [step, setStep] = useState<Step>('prompt');
  const [workingBase, setWorkingBase] = useState<MachineProfile | null>(base);
  // The prompt with the base it was written for: one for an earlier base is no prompt.
  const [written, setWritten] = useState<{ text: string; base: MachineProfile | null } | null>(null);
  const [reply, setReply] = useState('');
  const [result, setResult] = useState<AiAnswer | null>(null);
  const [reading, setReading] = useState(false);
  const [choice, setChoice] = useState<ReviewChoice>(noChoice);
  const reader = useRef<Reader | null>(null);
  const host = useRef<HTMLDivElement>(null);
  const replyArea = useRef<HTMLTextAreaElement>(null);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const mine = workingBase ?? inUse;
  const asNew = workingBase !== base;
  const prompt = written && written.base === workingBase ? written.text : null;

  useEffect(() => {
    // Cleared by a newer base or by closing: the answer to this call is then dropped.
    let current = true;
    services.api.aiPrompt(scope, workingBase).then(
      (text) => current && setWritten({ text, base: workingBase }),
      (e: unknown) => current && toast.error("Couldn't Write the Prompt", errorMessage(e)),
    );
    return () => {
      current = false;
    };
  }, [scope, workingBase]);

  const read = async (how: Reader, against: MachineProfile | null) => {
    reader.current = how;
    setReading(true);
    try {
      const api = services.api;
      const got = how.from === 'text' ? await api.aiRead(scope, how.text, against) : await api.aiReadFile(scope, how.path, against);
      if (!open.current) return;
      setResult(got);
      if (got.answer) {
        setChoice(initialChoice(got.answer, against ?? inUse));
        setStep('review');
      } else {
        setStep('answer');
      }
    } catch (e) {
      if (open.current) toast.error("Couldn't Check the Reply", errorMessage(e));
    } finally {
      if (open.current) setReading(false);
    }
  };

  const openFile = async () => {
    const path = await pickSetupFile().catch((e: unknown) => {
      toast.error("Couldn't Check the Reply", errorMessage(e));
      return null;
    });
    if (path) await read({ from: 'file', path }, workingBase);
  };

  const addAsNew = (otherBase: MachineProfile) => {
    setWorkingBase(otherBase);
    if (reader.current) void read(reader.current, otherBase);
  };

  const copyFix = async (thenPasteAgain: boolean) => {
    const text = result?.fix_request;
    if (!text) return;
    if ((await copyText(text, 'Fix Request Copied', host.current)) && thenPasteAgain && open.current) {
      setReply('');
      replyArea.current?.focus();
    }
  };

  const title = aiTitle(scope);
  const close = () => answer(null);
  const shown: Step = step === 'review' && !result?.answer ? 'answer' : step;

  if (shown === 'prompt') {
    return (
      <Modal
        open
        size="lg"
        title={title}
        description={promptDescription(scope, machineProcess(mine))}
        onClose={close}
        footer={
          <>
            <Button variant="ghost" onClick={() => setStep('answer')}>
              I Have a Reply
            </Button>
            <span className={cx('spacer')} />
            <Button onClick={close}>Cancel</Button>
            <Button
              variant="primary"
              icon={Copy}
              disabled={prompt === null}
              onClick={async () => {
                if (prompt !== null && (await copyText(prompt, 'Prompt Copied', host.current)) && open.current) setStep('answer');
              }}
            >
              Copy Prompt
            </Button>
          </>
        }
      >
        <div ref={host} className={cx('ai-body')}>
          <textarea
            className={cx('input', 'input--mono', 'textarea', 'ai-text')}
            aria-label="Prompt"
            rows={14}
            readOnly
            spellCheck={false}
            value={prompt ?? ''}
            onKeyDown={stopKey}
            onKeyUp={stopKey}
          />
        </div>
      </Modal>
    );
  }

  if (shown === 'answer') {
    const otherMachine = result?.other_machine ?? null;
    const problems = result?.problems ?? [];
    return (
      <Modal
        open
        size="lg"
        title={title}
        description={replyDescription}
        onClose={close}
        closable={!reading}
        footer={
          <>
            <Button variant="ghost" icon={FolderOpen} disabled={reading} onClick={() => void openFile()}>
              Open File…
            </Button>
            <span className={cx('spacer')} />
            <Button disabled={reading} onClick={() => setStep('prompt')}>
              Back
            </Button>
            <Button
              variant="primary"
              busy={reading}
              disabled={reply.trim() === ''}
              onClick={() => void read({ from: 'text', text: reply }, workingBase)}
            >
              Check Reply
            </Button>
          </>
        }
      >
        <div ref={host} className={cx('ai-body')}>
          <textarea
            ref={replyArea}
            className={cx('input', 'input--mono', 'textarea', 'ai-text')}
            aria-label="The assistant's reply"
            rows={12}
            spellCheck={false}
            value={reply}
            onChange={(e) => setReply(e.currentTarget.value)}
            onKeyDown={stopKey}
            onKeyUp={stopKey}
          />
          {otherMachine && (
            <div className={cx('callout', 'callout--info', 'ai-other')}>
              <p>
                {otherMachineNote({
                  other: otherMachine.process,
                  otherHasBase: otherMachine.base !== null,
                  own: machineProcess(mine),
                  offer,
                  scope,
                  machines,
                })}
              </p>
              {offer?.kind === 'add' && otherMachine.base && (
                <Button size="sm" busy={reading} onClick={() => addAsNew(otherMachine.base!)}>
                  Add as a New Machine
                </Button>
              )}
              {offer?.kind === 'choose' && (
                <Button size="sm" onClick={() => answer({ choose: otherMachine.process })}>
                  {chooseOtherLabel(otherMachine.process)}
                </Button>
              )}
            </div>
          )}
          {problems.length > 0 && (
            <div className={cx('callout', 'callout--error', 'ai-problems')}>
              <p>{problemsLead(problems.length)}</p>
              <ProblemList problems={problems} />
              <div className={cx('button-row')}>
                <Button size="sm" icon={Copy} disabled={!result?.fix_request} onClick={() => void copyFix(true)}>
                  Copy Fix Request
                </Button>
                <span>Paste it to the assistant, then paste its new reply here.</span>
              </div>
            </div>
          )}
        </div>
      </Modal>
    );
  }

  const ctx: ReviewContext = { scope, asNew, mine, answer: result!.answer! };
  const primary = primaryButton(ctx, choice);
  return (
    <Modal
      open
      size="xl"
      title={title}
      description={reviewDescription(changeAgainstBase(ctx))}
      onClose={close}
      footer={
        <>
          <Button onClick={() => setStep('answer')}>Back</Button>
          <span className={cx('spacer')} />
          <Button onClick={close}>Cancel</Button>
          <Button variant="primary" disabled={primary.disabled} onClick={() => answer(reviewOutcome(ctx, choice))}>
            {primary.label}
          </Button>
        </>
      }
    >
      <div ref={host}>
        <ReviewBody ctx={ctx} choice={choice} onChoice={setChoice} onCopyFix={() => void copyFix(false)} />
      </div>
    </Modal>
  );
}
