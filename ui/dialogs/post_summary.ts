// The post settings as the rows a person compares: each a label and its value
// as text, in a fixed order, so two posts can be set side by side and the
// rows whose texts differ counted.
import type { PostConfig } from '../app/forms';
import { countNoun } from '../lib/units';

export interface PostSummaryRow {
  label: string;
  value: string;
}

/** Lines of G-code side by side; an empty list reads "None". */
function lines(list: readonly string[] | undefined): string {
  return list && list.length > 0 ? list.join('  ·  ') : 'None';
}

const comments: Record<PostConfig['comment_style'], string> = {
  None: 'None',
  Paren: '( like this )',
  Semicolon: '; like this',
};

export function postSummaryRows(post: PostConfig): PostSummaryRow[] {
  const numbers = post.line_numbers ?? 0;
  return [
    { label: 'Program Start', value: lines(post.header) },
    { label: 'Program End', value: lines(post.footer) },
    { label: 'Before Pierce', value: lines(post.before_pierce) },
    { label: 'Torch On', value: post.torch_on },
    { label: 'After Pierce', value: lines(post.after_pierce) },
    { label: 'Before Torch Off', value: lines(post.before_torch_off) },
    { label: 'Torch Off', value: post.torch_off },
    { label: 'After Cut', value: lines(post.after_cut) },
    { label: 'Heights', value: post.heights === 'Program' ? 'The file moves Z' : 'The controller' },
    { label: 'Units', value: post.units === 'in' ? 'Inches' : 'Millimeters' },
    { label: 'Decimals', value: String(post.decimals) },
    { label: 'F on Every Cut Line', value: post.feed_on_every_cut_line ? 'Yes' : 'No' },
    { label: 'Arc Centers', value: post.arc_center },
    { label: 'Comments', value: comments[post.comment_style] },
    { label: 'Line Numbers', value: numbers > 0 ? `Every ${numbers}` : 'None' },
    { label: 'File Type', value: `.${post.file_extension}` },
  ];
}

export interface PostDiffRow {
  label: string;
  now: string;
  found: string;
  changed: boolean;
}

/** The rows of both posts side by side, each marked when its texts differ. */
export function postDiff(current: PostConfig, found: PostConfig): PostDiffRow[] {
  const theirs = postSummaryRows(found);
  return postSummaryRows(current).map((row, i) => ({
    label: row.label,
    now: row.value,
    found: theirs[i].value,
    changed: row.value !== theirs[i].value,
  }));
}

export function postChangeText(changed: number): string {
  return changed === 0 ? 'It matches the post settings you have now.' : `It changes ${countNoun(changed, 'setting')}.`;
}
