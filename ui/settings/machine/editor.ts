// The machine page's working copy and what is done with it: saving, the
// machines list (switch, add, remove), controller profiles, post files, the
// table folder test and the AI setup. One editor lives while the page is
// shown; nothing is stored until Save.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { MachineProfile } from '../../app/forms';
import { nativeMachine } from '../../app/forms';
import { errorMessage } from '../../app/bridge';
import { services } from '../../app/services';
import { useAppStore } from '../../app/app_store';
import { runAiSetup, switchMachineAction } from '../../job/admin_actions';
import { dialogs } from '../../job/dialog_queue';
import { useResultStore } from '../../job/result_store';
import { toast } from '../../job/toast_store';
import { pickFolder, pickPostExportPath, pickPostToImport } from '../../lib/file_dialogs';
import { applyPostPatch, type PostPatch } from '../post_form/post_patch';
import { machineChanged, withFields, withPost, withProfile } from './edits';
import { copyWithoutId, matchingTemplate } from './shared';

export interface FolderTest {
  ok: boolean;
  text: string;
}

export interface EditorState {
  /** What the page edits; none only with no machine and no template. */
  working: MachineProfile | null;
  /** The working copy is a new machine, not saved yet. */
  adding: boolean;
  busy: boolean;
  /** The last save failure. */
  error: string | null;
  folderTest: FolderTest | null;
}

export const folderOkText = 'Torvane wrote and removed a test file there.';
export const noTemplateText = 'No machine template is available.';

/** The machine in use, or a copy without id of the first built-in profile. */
function startingCopy(): MachineProfile | null {
  const { machine, templates } = useAppStore.getState();
  if (machine) return machine;
  return templates[0] ? copyWithoutId(templates[0]) : null;
}

/** The name the page's questions use for the working copy. */
export const editedName = (m: MachineProfile | null) => (m && m.name.trim() !== '' ? m.name : 'the new machine');

export function createMachineEditor() {
  const store: StoreApi<EditorState> = createStore<EditorState>()(() => ({
    working: startingCopy(),
    adding: false,
    busy: false,
    error: null,
    folderTest: null,
  }));
  const get = store.getState;
  const set = store.setState;
  const inUse = () => useAppStore.getState().machine;

  /** Unsaved: a new machine, or a working copy that differs from the machine in use. */
  const changed = () => get().adding || machineChanged(get().working, inUse());

  /** Asked before the working copy is replaced; answers whether to go on. */
  async function discardCheck(): Promise<boolean> {
    if (!changed()) return true;
    return dialogs.confirm({
      title: 'Discard your changes?',
      message: `${editedName(get().working)} has changes that aren't saved.`,
      confirm: 'Discard',
      cancel: 'Keep Editing',
    });
  }

  const editor = {
    store,
    changed,

    /**
     * Follows the machine in use when it changes elsewhere (a sync, the
     * wizard) while the working copy holds no edits; an edited copy stays,
     * and is then compared against the new machine. Answers the unsubscribe.
     */
    follow(): () => void {
      return useAppStore.subscribe((now, before) => {
        if (now.machine === before.machine || now.machine === null) return;
        const { adding, working } = get();
        if (!adding && !machineChanged(working, before.machine)) set({ working: now.machine });
      });
    },

    /** Any field change: the working copy with these keys, and no save error. */
    edit(patch: Partial<MachineProfile>) {
      const working = get().working;
      if (working) set({ working: withFields(working, patch), error: null });
    },

    editPost(patch: PostPatch) {
      const working = get().working;
      if (working) set({ working: withPost(working, patch), error: null });
    },

    replace(working: MachineProfile) {
      set({ working, error: null });
    },

    /** The post of the built-in profile the working copy was made from. */
    resetPost() {
      const working = get().working;
      const template = working && matchingTemplate(working, useAppStore.getState().templates);
      if (working && template) editor.replace({ ...working, post: structuredClone(template.post) });
    },

    /** Puts back the machine in use (or the first built-in profile's copy) and ends adding. */
    revert() {
      set({ working: startingCopy(), adding: false, error: null, folderTest: null });
    },

    /** Saves or adds the working copy; answers whether it worked (a failure shows at the top). */
    async save(): Promise<boolean> {
      const { working, adding } = get();
      if (!working || get().busy) return false;
      set({ busy: true });
      const app = useAppStore.getState();
      try {
        if (adding) {
          const answer = await services.api.addMachine(nativeMachine(working));
          app.setMachine(answer.machine);
          app.setMachines(answer.machines);
          set({ working: answer.machine, adding: false, error: null });
          toast.success('Machine Added', answer.machine.name);
        } else {
          const saved = await services.api.saveMachine(nativeMachine(working));
          app.setMachine(saved);
          set({ working: saved, error: null });
          toast.success('Machine Saved');
        }
        // The last G-code was written for the machine as it was.
        useResultStore.getState().clear();
        return true;
      } catch (e) {
        set({ error: errorMessage(e) });
        return false;
      } finally {
        set({ busy: false });
      }
    },

    async switchTo(id: string): Promise<void> {
      const { working, adding } = get();
      if (!adding && working?.id === id) return;
      if (!(await discardCheck())) return;
      if (!(await switchMachineAction(id))) return;
      set({ working: inUse(), adding: false, error: null, folderTest: null });
    },

    async add(templateId: string): Promise<void> {
      const template = useAppStore.getState().templates.find((t) => t.id === templateId);
      if (!template || get().adding) return;
      if (!(await discardCheck())) return;
      set({ working: copyWithoutId(template), adding: true, error: null, folderTest: null });
    },

    /** Removes the machine in use, switching to the first other saved machine first. */
    async remove(): Promise<void> {
      const current = inUse();
      if (!current) return;
      const app = useAppStore.getState();
      const other = app.machines.find((m) => m.id !== current.id);
      if (!other) return;
      const name = current.name;
      const sure = await dialogs.confirm({
        title: `Remove ${name}?`,
        message: `Torvane switches to ${other.name}. The settings of ${name} move to a backup file in the data folder.`,
        confirm: 'Remove',
        cancel: 'Cancel',
        danger: true,
      });
      if (!sure) return;
      if (!(await switchMachineAction(other.id))) return;
      set({ working: inUse(), adding: false, error: null, folderTest: null });
      try {
        useAppStore.getState().setMachines(await services.api.removeMachine(current.id));
        toast.success('Machine Removed');
      } catch (e) {
        toast.error("Couldn't Remove the Machine", errorMessage(e));
      }
    },

    async loadProfile(profileId: string): Promise<void> {
      const profile = useAppStore.getState().templates.find((t) => t.id === profileId);
      if (!profile) return;
      const use = await dialogs.confirm({
        title: `Use the ${profile.name} profile?`,
        message:
          'The post, the controller name and the setup notes change to the profile\'s. The bed, the table folder, the stock sizes and everything else stay. Save to keep it.',
        confirm: 'Use Profile',
        cancel: 'Cancel',
      });
      const working = get().working;
      if (use && working) editor.replace(withProfile(working, profile));
    },

    async importPost(): Promise<void> {
      try {
        const path = await pickPostToImport();
        if (!path) return;
        const found = await services.api.readPostFile(path);
        const working = get().working;
        if (!working || !(await dialogs.postImport(found, working.post))) return;
        // The working copy as it is now: it may have changed while the dialog was open.
        const now = get().working ?? working;
        editor.replace({ ...now, post: applyPostPatch(now.post, found.config) });
        toast.info('Post Settings Loaded', 'Check them in the sample file, then Save.');
      } catch (e) {
        toast.error("Couldn't Import the Post", errorMessage(e));
      }
    },

    async exportPost(): Promise<void> {
      const working = get().working;
      if (!working) return;
      try {
        const path = await pickPostExportPath(`${working.id || 'new-machine'}-post.json`);
        if (!path) return;
        await services.api.exportPost(path, nativeMachine(working).post);
        toast.success('Post Exported', path);
      } catch (e) {
        toast.error("Couldn't Export the Post", errorMessage(e));
      }
    },

    setFolder(text: string) {
      editor.edit({ hot_folder: text.trim() === '' ? null : text });
      set({ folderTest: null });
    },

    async browseFolder(): Promise<void> {
      const picked = await pickFolder('Table Folder', get().working?.hot_folder ?? null);
      if (picked) editor.setFolder(picked);
    },

    async testFolder(): Promise<void> {
      const folder = get().working?.hot_folder;
      if (!folder) return;
      try {
        await services.api.testFolder(folder);
        set({ folderTest: { ok: true, text: folderOkText } });
      } catch (e) {
        set({ folderTest: { ok: false, text: errorMessage(e) } });
      }
    },

    /** The AI setup over the working copy; what it answers is loaded, not saved. */
    async runAi(): Promise<void> {
      const { working, adding } = get();
      const existing = !adding && working !== null && working.id !== '';
      const outcome = await runAiSetup(existing ? 'change' : 'everything', working, { kind: 'add' }, adding ? undefined : discardCheck);
      if (!outcome || !('machine' in outcome)) return;
      set({ working: outcome.machine, adding: outcome.asNew || get().adding, error: null, folderTest: null });
      toast.info(existing && !outcome.asNew ? 'Changes Loaded' : 'Machine Settings Loaded', 'Check them, then Save.');
    },
  };
  return editor;
}

export type MachineEditor = ReturnType<typeof createMachineEditor>;
