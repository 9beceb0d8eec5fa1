// The whole post: every line Torvane writes for the machine's controller and
// the file's format. The form holds nothing itself: it shows the post it is
// given and hands each change on as a patch; the machine page saves it, and
// the native check of the whole post runs then.
import { useId, type ReactNode } from 'react';
import { Download, RotateCcw, Upload } from 'lucide-react';
import type { PostConfig, Process, WorkUnits } from '../../app/forms';
import { Button, Tooltip } from '../../controls/buttons';
import { Select, Switch } from '../../controls/choice';
import { Field } from '../../controls/field';
import { TextInput } from '../../controls/inputs';
import { cx } from '../../styles/classes';
import { FullPowerField, MillHeightFields, TorchHeightFields } from './height_fields';
import { PostChoice, PostLines, PostNumber, PostSpeed } from './post_inputs';
import {
  beamWords,
  fileTypeChoices,
  outputUnitsPatch,
  postDefaults,
  postHeights,
  postLines,
  type PostChange,
} from './post_patch';

export interface PostSettingsFormProps {
  process: Process;
  post: PostConfig;
  /** The machine's display units. */
  units: WorkUnits;
  onChange: PostChange;
  canReset: boolean;
  onReset: () => void;
  onImport: () => void;
  onExport: () => void;
}

/** What fills in the values in braces, per process. */
export const placeholderNotes: Record<Process, string> = {
  Plasma:
    'Values in braces are filled in at each pierce: {pierce_height}, {cut_height}, {plunge_feed}, {pierce_delay} (seconds), {pierce_delay_ms}, {thc_volts}, {amps}, {thickness}, {kerf} and {feed} from the preset; {safe_height}, {probe_depth}, {probe_feed} and {switch_offset} from this post.',
  Laser:
    'Values in braces are filled in at each cut: {power} (percent) and {power_s} (the S value for that power), {pierce_delay} (seconds), {pierce_delay_ms}, {thickness}, {kerf} and {feed} from the preset.',
  Mill: 'Values in braces are filled in from the preset: {rpm}, {tool_diameter}, {thickness}, {feed} and {plunge_feed}; {safe_height} is the clearance height.',
  Waterjet:
    'Values in braces are filled in at each pierce: {quality} (1 to 5), {pierce_height}, {cut_height}, {plunge_feed}, {pierce_delay} (seconds), {pierce_delay_ms}, {thickness}, {kerf} and {feed} from the preset; {safe_height}, {probe_depth}, {probe_feed} and {switch_offset} from this post.',
};

const beamOnHints: Record<Exclude<Process, 'Mill'>, string> = {
  Plasma: 'The exact line that lights the torch.',
  Laser: 'The exact line that turns the laser on.',
  Waterjet: 'The exact line that turns the jet on.',
};

/** How each cutting process says the beam starts, in the pierce hints. */
const beamOnWords: Record<Exclude<Process, 'Mill'>, string> = {
  Plasma: 'the torch lights',
  Laser: 'the laser turns on',
  Waterjet: 'the jet turns on',
};

const Subhead = ({ children, first = false }: { children: ReactNode; first?: boolean }) => (
  <h3 className={cx('form-subhead', first && 'form-subhead--first')}>{children}</h3>
);

function CodeLine({ label, hint, value, onChange, placeholder }: { label: string; hint?: string; value: string; onChange: (v: string) => void; placeholder?: string }) {
  const id = useId();
  return (
    <Field label={label} hint={hint} htmlFor={id}>
      <TextInput id={id} value={value} onChange={onChange} mono placeholder={placeholder} />
    </Field>
  );
}

function FileType({ extension, onChange }: { extension: string; onChange: (v: string) => void }) {
  const id = useId();
  return (
    <Field label="File Type" hint="Send to Table writes this kind of file." htmlFor={id}>
      <Select
        id={id}
        value={extension}
        options={fileTypeChoices(extension).map((t) => ({ value: t.extension, label: `.${t.extension}`, hint: t.name }))}
        onChange={onChange}
      />
    </Field>
  );
}

function FormatFields({ post, onChange }: { post: PostConfig; onChange: PostChange }) {
  return (
    <>
      <Subhead first>Format</Subhead>
      <div className={cx('form-row', 'form-row--3')}>
        <PostChoice
          label="Output Units"
          value={post.units}
          options={[
            { value: 'in', label: 'Inches' },
            { value: 'mm', label: 'Millimeters' },
          ]}
          onChange={(units) => onChange(outputUnitsPatch(post, units))}
        />
        <PostNumber label="Decimals" value={post.decimals} integer min={3} max={6} onChange={(v) => onChange({ decimals: v })} />
        <PostChoice
          label="Arc Centers (I J)"
          ariaLabel="Arc center mode"
          value={post.arc_center}
          options={[
            { value: 'Incremental', label: 'Incremental' },
            { value: 'Absolute', label: 'Absolute' },
          ]}
          onChange={(v) => onChange({ arc_center: v })}
        />
      </div>
      <div className={cx('form-row', 'form-row--3')}>
        <FileType extension={post.file_extension} onChange={(v) => onChange({ file_extension: v })} />
        <PostNumber
          label="Line Numbers"
          hint="Count by this much, or 0 for none."
          ariaLabel="Line number step"
          value={post.line_numbers ?? postDefaults.line_numbers}
          integer
          min={0}
          max={1000}
          onChange={(v) => onChange({ line_numbers: v })}
        />
        <PostChoice
          label="Line Endings"
          value={post.line_ending ?? postDefaults.line_ending}
          options={[
            { value: 'Crlf', label: 'Windows' },
            { value: 'Lf', label: 'Linux' },
          ]}
          onChange={(v) => onChange({ line_ending: v })}
        />
      </div>
      <div className={cx('form-row')}>
        <PostChoice
          label="Comments"
          ariaLabel="Comment style"
          value={post.comment_style}
          options={[
            { value: 'None', label: 'None' },
            { value: 'Paren', label: '( Like This )' },
            { value: 'Semicolon', label: '; Like This' },
          ]}
          onChange={(v) => onChange({ comment_style: v })}
        />
        <Field label="Feed Rate">
          <Switch
            label="Write F on every cut line"
            checked={post.feed_on_every_cut_line}
            onChange={(on) => onChange({ feed_on_every_cut_line: on })}
          />
        </Field>
      </div>
    </>
  );
}

function CutLines({ process, post, onChange }: { process: Exclude<Process, 'Mill'>; post: PostConfig; onChange: PostChange }) {
  const beam = beamWords[process];
  const low = beam.toLowerCase();
  const lines = (label: string, hint: string, key: 'before_pierce' | 'after_pierce' | 'before_torch_off' | 'after_cut') => (
    <PostLines label={label} hint={hint} placeholder="None" lines={postLines(post[key])} onChange={(v) => onChange({ [key]: v })} />
  );
  const on = beamOnWords[process];
  return (
    <>
      <Subhead>{process === 'Laser' ? 'Each Cut' : 'Each Pierce and Cut'}</Subhead>
      <div className={cx('form-row')}>
        {lines('Before Pierce', `After the rapid, before ${on}.`, 'before_pierce')}
        {lines('After Pierce', `Right after ${on}.`, 'after_pierce')}
        {lines(`Before ${beam} Off`, `At the end of each cut, before the ${low} goes off.`, 'before_torch_off')}
        {lines('After Cut', `Right after the ${low} goes off.`, 'after_cut')}
      </div>
      <p className={cx('post-notes')}>{placeholderNotes[process]}</p>
    </>
  );
}

function MarkerFields({ process, post, units, onChange }: { process: Exclude<Process, 'Mill'>; post: PostConfig; units: WorkUnits; onChange: PostChange }) {
  const laser = process === 'Laser';
  return (
    <>
      <Subhead>{laser ? 'Engraving' : 'Plate Marker'}</Subhead>
      <p className={cx('post-notes')}>
        {laser
          ? 'Lines on mark layers are drawn first, with these codes, such as a lower power. Leave Marker On empty to leave mark layers out.'
          : 'Mark lines are drawn with the marker before any cutting. Leave Marker On empty if the table has no marker. A marker that is another tool on the torch\'s codes, as on a Torchmate (M06 T2), picks its tool in Before Mark and the torch again in After Mark.'}
      </p>
      <div className={cx('form-row', 'form-row--3')}>
        <CodeLine
          label="Marker On"
          hint="The exact line that starts the marker."
          placeholder="None"
          value={post.marker_on ?? postDefaults.marker}
          onChange={(v) => onChange({ marker_on: v })}
        />
        <CodeLine label="Marker Off" placeholder="None" value={post.marker_off ?? postDefaults.marker} onChange={(v) => onChange({ marker_off: v })} />
        <PostSpeed
          label="Mark Feed"
          mmMin={post.mark_feed_mm_min ?? postDefaults.mark_feed_mm_min}
          units={units}
          onChange={(v) => onChange({ mark_feed_mm_min: v })}
        />
      </div>
      <div className={cx('form-row')}>
        <PostLines
          label="Before Mark"
          hint="Before the marker starts, or the tool change that picks it."
          placeholder="None"
          lines={postLines(post.before_mark)}
          onChange={(v) => onChange({ before_mark: v })}
        />
        <PostLines
          label="After Mark"
          hint="After the marker stops, or the tool change back to the torch."
          placeholder="None"
          lines={postLines(post.after_mark)}
          onChange={(v) => onChange({ after_mark: v })}
        />
      </div>
    </>
  );
}

export function PostSettingsForm(props: PostSettingsFormProps) {
  const { process, post, units, onChange } = props;
  const mill = process === 'Mill';
  const beam = beamWords[process];
  const heights = postHeights(post);
  return (
    <section className={cx('form-group')}>
      <div className={cx('form-group__body')}>
        <h2>Post Processor</h2>
        <p className={cx('muted')}>These settings decide every line Torvane writes for this controller. Try a dry run on the machine after you change them.</p>
        <div className={cx('button-row')}>
          <Tooltip label="Puts back the post from this machine's profile. Save to keep it.">
            <Button size="sm" icon={RotateCcw} disabled={!props.canReset} onClick={props.onReset}>
              Reset to Profile
            </Button>
          </Tooltip>
          {process === 'Plasma' && (
            <Tooltip label="Read a SheetCAM .scpost or a post Torvane exported">
              <Button size="sm" variant="ghost" icon={Upload} onClick={props.onImport}>
                Import Post
              </Button>
            </Tooltip>
          )}
          <Tooltip label="Save these post settings as a file">
            <Button size="sm" variant="ghost" icon={Download} onClick={props.onExport}>
              Export Post
            </Button>
          </Tooltip>
        </div>
        <FormatFields post={post} onChange={onChange} />
        <Subhead>Program</Subhead>
        <div className={cx('form-row')}>
          <PostLines
            label="Program Start"
            hint={
              mill
                ? 'One line each, before the first move. Start the spindle here, such as M3 S{rpm}, and wait for it to come up.'
                : 'One line each, before the first move.'
            }
            lines={post.header}
            onChange={(v) => onChange({ header: v })}
          />
          <PostLines label="Program End" hint="One line each, after the last cut." lines={post.footer} onChange={(v) => onChange({ footer: v })} />
        </div>
        {mill ? (
          <p className={cx('post-notes')}>{placeholderNotes.Mill}</p>
        ) : (
          <>
            <Subhead>{beam}</Subhead>
            <div className={cx('form-row', 'form-row--3')}>
              <CodeLine label={`${beam} On`} hint={beamOnHints[process]} value={post.torch_on} onChange={(v) => onChange({ torch_on: v })} />
              <CodeLine label={`${beam} Off`} value={post.torch_off} onChange={(v) => onChange({ torch_off: v })} />
              {process === 'Laser' && <FullPowerField post={post} onChange={onChange} />}
            </div>
          </>
        )}
        {(process === 'Plasma' || process === 'Waterjet') && (
          <>
            <Subhead>Heights</Subhead>
            <PostChoice
              label={process === 'Plasma' ? 'Who Sets the Torch Height' : 'Who Sets the Head Height'}
              hint={
                heights === 'Program'
                  ? 'The file moves Z: it touches off, goes to pierce height, then cut height, and lifts to the safe height before every rapid. Torvane checks every height before it writes.'
                  : 'The controller senses the plate and sets every height, so the file never moves Z.'
              }
              value={heights}
              options={[
                { value: 'Controller', label: 'The Controller' },
                { value: 'Program', label: 'The File (Moves Z)' },
              ]}
              onChange={(v) => onChange({ heights: v })}
            />
            {heights === 'Program' && <TorchHeightFields post={post} units={units} onChange={onChange} />}
          </>
        )}
        {mill && (
          <>
            <Subhead>Heights</Subhead>
            <MillHeightFields post={post} units={units} onChange={onChange} />
          </>
        )}
        {!mill && <CutLines process={process} post={post} onChange={onChange} />}
        {!mill && <MarkerFields process={process} post={post} units={units} onChange={onChange} />}
      </div>
    </section>
  );
}
