// The machine page's changes to a working copy, as plain functions: each
// answers a new profile and leaves the one it was given alone. Also how two
// profiles are compared, and the built-in profiles as a select offers them.
import type { CornerSlowdown, MachineProfile, PostConfig, WorkUnits } from '../../app/forms';
import { machineDefaults, machineProcess, machineProfileKeys, nativeMachine, pickKeys } from '../../app/forms';
import type { SelectOption } from '../../controls/choice';
import { processInfo, processOrder } from '../../lib/preset_catalogue';
import { applyPostPatch, postHeights, type PostPatch } from '../post_form/post_patch';

/** The post's line lists and marker codes as a post without them holds them. */
const postEmpties: PostPatch = {
  before_pierce: [],
  after_pierce: [],
  before_torch_off: [],
  after_cut: [],
  marker_on: '',
  marker_off: '',
  before_mark: [],
  after_mark: [],
};

/** Numbers to twelve figures: a length typed back in inches is not off by the last bits. */
const rounded = (_key: string, value: unknown) => (typeof value === 'number' ? Number(value.toPrecision(12)) : value);

/**
 * The profile as one text for comparing: its native form, with the keys the
 * native writer leaves out at their defaults (and the post's empty lists)
 * counted as the defaults, so that a value put back by hand compares equal.
 */
export function machineText(m: MachineProfile): string {
  const n = nativeMachine(m);
  const post = { ...postEmpties, ...n.post };
  const filled: MachineProfile = {
    ...n,
    process: machineProcess(n),
    offcut_sizes: n.offcut_sizes ?? [],
    offcut_smallest: n.offcut_smallest ?? machineDefaults.offcut_smallest,
    milled_layers: n.milled_layers ?? [],
    corner_slowdown: n.corner_slowdown ?? null,
    ignore_layers: n.ignore_layers ?? [],
    mark_layers: n.mark_layers ?? [],
    setup_notes: n.setup_notes ?? [],
    post,
  } as MachineProfile;
  // In one key order, whichever keys the two records had.
  return JSON.stringify(pickKeys(filled, machineProfileKeys), rounded);
}

/** Whether the working copy differs from the machine in use (none in use: always). */
export function machineChanged(working: MachineProfile | null, inUse: MachineProfile | null): boolean {
  if (working === null) return false;
  return inUse === null || machineText(working) !== machineText(inUse);
}

/** The profile with some top-level keys set; an undefined value leaves the key out. */
export function withFields(m: MachineProfile, patch: Partial<MachineProfile>): MachineProfile {
  const out = { ...m, ...patch } as Record<string, unknown>;
  for (const [key, value] of Object.entries(patch)) if (value === undefined) delete out[key];
  return out as unknown as MachineProfile;
}

export function withPost(m: MachineProfile, patch: PostPatch): MachineProfile {
  return { ...m, post: applyPostPatch(m.post, patch) };
}

/** A corner slowdown switched on starts at 45°, half the feed, and 0.2 in or 5 mm. */
export function cornerSlowdownStart(units: WorkUnits): CornerSlowdown {
  return { angle_deg: 45, feed_share: 0.5, distance_mm: units === 'in' ? 5.08 : 5 };
}

export function withCornerSlowdown(m: MachineProfile, on: boolean): MachineProfile {
  return withFields(m, { corner_slowdown: on ? cornerSlowdownStart(m.display_units) : undefined });
}

const filled = (text: string | undefined) => (text ?? '').trim() !== '';

/** Whether the machine's post or its built-in profile's post has marker codes. */
export function markerCodesKnown(m: MachineProfile, template: MachineProfile | null): boolean {
  return filled(m.post.marker_on) || (template !== null && filled(template.post.marker_on));
}

export const hasPlateMarker = (m: MachineProfile) => filled(m.post.marker_on);

/** Switched on, the marker codes come from the built-in profile; off, or with none, they are emptied. */
export function withPlateMarker(m: MachineProfile, on: boolean, template: MachineProfile | null): MachineProfile {
  if (on && template) {
    const t = template.post;
    return withPost(m, {
      marker_on: t.marker_on ?? '',
      marker_off: t.marker_off ?? '',
      before_mark: [...(t.before_mark ?? [])],
      after_mark: [...(t.after_mark ?? [])],
    });
  }
  return withPost(m, { marker_on: '', marker_off: '', before_mark: [], after_mark: [] });
}

/**
 * A controller profile loaded onto a machine: its post, controller, about
 * text and setup notes. When both posts move Z, the machine keeps its own
 * safe height and probe: they were measured on this table.
 */
export function withProfile(m: MachineProfile, profile: MachineProfile): MachineProfile {
  let post: PostConfig = structuredClone(profile.post);
  if (postHeights(profile.post) === 'Program' && postHeights(m.post) === 'Program') {
    post = applyPostPatch(post, { safe_height_mm: m.post.safe_height_mm, probe: m.post.probe && { ...m.post.probe } });
  }
  return withFields(m, {
    post,
    controller: profile.controller,
    about: profile.about,
    setup_notes: profile.setup_notes && [...profile.setup_notes],
  });
}

/** The title a select groups a process's profiles under. */
export function processGroupTitle(process: MachineProfile['process'] & string): string {
  const info = processInfo[process];
  return info.beta ? `${info.title} (Beta)` : info.title;
}

/** Built-in profiles as select options: by process in the page's order, each in its own order. */
export function profileOptions(templates: readonly MachineProfile[]): SelectOption[] {
  return processOrder.flatMap((process) =>
    templates
      .filter((t) => machineProcess(t) === process)
      .map((t) => ({ value: t.id, label: t.name, hint: t.controller || undefined, group: processGroupTitle(process) })),
  );
}

export const newStockSize = () => ({ name: 'New Size', w_mm: 1219.2, l_mm: 2438.4 });
export const newOffcutSize = () => ({ name: 'Laser', w_mm: 1219.2, l_mm: 1828.8 });
