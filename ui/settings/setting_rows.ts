// The settings that the settings search finds: one row per setting, with the
// label its page shows, the section it lies in and further words to find it
// by. The labels are the pages' own texts (a browser test walks every row),
// so the search and the pages cannot drift apart.
import type { Process } from '../app/forms';
import type { SettingsTab } from '../app/app_store';
import type { SettingRow as SettingTarget } from '../job/admin_actions';

export interface SettingRow extends SettingTarget {
  /** The section of the page the setting lies in. */
  group: string;
  /** Further search words, separated by spaces. */
  words?: string;
  /** The machine processes it applies to; absent for every process. */
  processes?: readonly Process[];
}

/** Every setting, in the order search results keep within each rank. */
export const settingRows: readonly SettingRow[] = [
  { tab: 'machine', group: 'Machines', label: 'Machine', advanced: false, words: 'switch add remove table' },
  { tab: 'machine', group: 'Machine', label: 'Name', advanced: false },
  { tab: 'machine', group: 'Machine', label: 'Display Units', advanced: false, words: 'inches millimeters mm in' },
  { tab: 'machine', group: 'Machine', label: 'Bed X Travel', advanced: false, words: 'size width table' },
  { tab: 'machine', group: 'Machine', label: 'Bed Y Travel', advanced: false, words: 'size length table' },
  { tab: 'machine', group: 'Machine', label: 'Cut Direction', advanced: true, words: 'climb conventional clockwise' },
  { tab: 'machine', group: 'Controller', label: 'Controller', advanced: true, words: 'software vmd mach linuxcnc' },
  { tab: 'machine', group: 'Table Folder', label: 'Table Folder', advanced: false, words: 'hot folder send network share' },
  { tab: 'machine', group: 'Stock Sizes', label: 'Stock Sizes', advanced: false, words: 'sheet sizes' },
  { tab: 'machine', group: 'Stock Sizes', label: 'Clearance From Earlier Cuts', advanced: true, words: 'recut' },
  { tab: 'machine', group: 'Offcuts', label: 'Offcuts', advanced: false, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'laser remnant leftovers slice' },
  { tab: 'machine', group: 'Offcuts', label: 'Smallest Piece', advanced: false, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'offcut laser remnant' },
  { tab: 'machine', group: 'Plate Marker', label: 'This Table Has a Plate Marker', advanced: false, processes: ['Plasma'], words: 'marker scribe etch' },
  { tab: 'machine', group: 'Plate Marker', label: 'This Waterjet Has a Plate Marker', advanced: false, processes: ['Waterjet'], words: 'marker scribe etch' },
  { tab: 'machine', group: 'Corner Slowdown', label: 'Slow Down at Corners', advanced: false, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'corner feed speed slowdown' },
  { tab: 'machine', group: 'Corner Slowdown', label: 'Corner Feed', advanced: false, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'slowdown speed' },
  { tab: 'machine', group: 'Heights', label: 'Clearance Height', advanced: false, processes: ['Mill'], words: 'safe height rapid z' },
  { tab: 'machine', group: 'Heights', label: 'Z Zero', advanced: false, processes: ['Mill'], words: 'touch off table top of stock' },
  { tab: 'machine', group: 'Laser Power', label: 'Full Power', advanced: false, processes: ['Laser'], words: 's max $30 power' },
  { tab: 'machine', group: 'Layer Rules', label: 'Layers to Mark', advanced: true, processes: ['Plasma', 'Waterjet'], words: 'dxf marker etch' },
  { tab: 'machine', group: 'Layer Rules', label: 'Layers to Engrave', advanced: true, processes: ['Laser', 'Mill'], words: 'dxf mark etch' },
  { tab: 'machine', group: 'Layer Rules', label: 'Layers to Skip', advanced: true, words: 'dxf ignore dims text' },
  { tab: 'machine', group: 'Layer Rules', label: 'Add Milled Layer', advanced: true, processes: ['Mill'], words: 'pocket drill engrave depth layer names' },
  { tab: 'machine', group: 'Estimates', label: 'Rapid Speed', advanced: true, words: 'time estimate' },
  { tab: 'machine', group: 'Estimates', label: 'Head Down and Up per Pierce', advanced: true, processes: ['Waterjet'], words: 'head time estimate' },
  { tab: 'machine', group: 'Estimates', label: 'Height Sensing per Pierce', advanced: true, processes: ['Plasma'], words: 'ihs time estimate' },
  { tab: 'machine', group: 'Bevel Head (Beta)', label: 'This Machine Has a Bevel Head', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'bevel tilt rotator angle weld prep chamfer' },
  { tab: 'machine', group: 'Bevel Head (Beta)', label: 'Largest Tilt', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'bevel angle max' },
  { tab: 'machine', group: 'Bevel Head (Beta)', label: 'Tilt Speed', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'bevel rpm axis' },
  { tab: 'machine', group: 'Bevel Head (Beta)', label: 'Pivot Height', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'bevel pivot length' },
  { tab: 'machine', group: 'Bevel Head (Beta)', label: 'Positive A Leans', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'bevel tilt direction sign coupon' },
  { tab: 'machine', group: 'Bevel Head (Beta)', label: 'Corner Loops', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'bevel loop corner' },
  { tab: 'machine', group: 'Post Processor', label: 'Output Units', advanced: true, words: 'post gcode g-code g20 g21' },
  { tab: 'machine', group: 'Post Processor', label: 'Decimals', advanced: true, words: 'post gcode g-code' },
  { tab: 'machine', group: 'Post Processor', label: 'Arc Centers (I J)', advanced: true, words: 'post gcode g-code incremental absolute' },
  { tab: 'machine', group: 'Post Processor', label: 'Line Numbers', advanced: true, words: 'post gcode g-code n words' },
  { tab: 'machine', group: 'Post Processor', label: 'Line Endings', advanced: true, words: 'post gcode g-code crlf lf' },
  { tab: 'machine', group: 'Post Processor', label: 'File Type', advanced: true, words: 'post gcode g-code extension' },
  { tab: 'machine', group: 'Post Processor', label: 'Comments', advanced: true, words: 'post gcode g-code' },
  { tab: 'machine', group: 'Post Processor', label: 'Program Start', advanced: true, words: 'post gcode g-code header' },
  { tab: 'machine', group: 'Post Processor', label: 'Program End', advanced: true, words: 'post gcode g-code footer' },
  { tab: 'machine', group: 'Post Processor', label: 'Torch On', advanced: true, processes: ['Plasma'], words: 'post gcode g-code m03 m07' },
  { tab: 'machine', group: 'Post Processor', label: 'Torch Off', advanced: true, processes: ['Plasma'], words: 'post gcode g-code m05 m08' },
  { tab: 'machine', group: 'Post Processor', label: 'Laser On', advanced: true, processes: ['Laser'], words: 'post gcode g-code m03 m04 beam' },
  { tab: 'machine', group: 'Post Processor', label: 'Laser Off', advanced: true, processes: ['Laser'], words: 'post gcode g-code m05 beam' },
  { tab: 'machine', group: 'Post Processor', label: 'Jet On', advanced: true, processes: ['Waterjet'], words: 'post gcode g-code m07 water' },
  { tab: 'machine', group: 'Post Processor', label: 'Jet Off', advanced: true, processes: ['Waterjet'], words: 'post gcode g-code m08 water' },
  { tab: 'machine', group: 'Post Processor', label: 'Who Sets the Torch Height', advanced: true, processes: ['Plasma'], words: 'post gcode g-code z heights thc' },
  { tab: 'machine', group: 'Post Processor', label: 'Who Sets the Head Height', advanced: true, processes: ['Waterjet'], words: 'post gcode g-code z heights' },
  { tab: 'machine', group: 'Post Processor', label: 'Marker On', advanced: true, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'post gcode g-code engrave' },
  { tab: 'machine', group: 'Post Processor', label: 'Marker Off', advanced: true, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'post gcode g-code engrave' },
  { tab: 'machine', group: 'Post Processor', label: 'Mark Feed', advanced: true, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'post gcode g-code engrave' },
  { tab: 'presets', group: 'Preset', label: 'Material', advanced: false },
  { tab: 'presets', group: 'Preset', label: 'Thickness', advanced: false },
  { tab: 'presets', group: 'Preset', label: 'Amps', advanced: false, processes: ['Plasma'], words: 'current' },
  { tab: 'presets', group: 'Preset', label: 'Quality', advanced: false, processes: ['Waterjet'], words: 'q1 q2 q3 q4 q5 finish edge' },
  { tab: 'presets', group: 'Preset', label: 'Power', advanced: false, processes: ['Laser'], words: 'percent laser' },
  { tab: 'presets', group: 'Preset', label: 'Passes', advanced: false, processes: ['Laser'], words: 'laser repeat' },
  { tab: 'presets', group: 'Preset', label: 'Tool Diameter', advanced: false, processes: ['Mill'], words: 'end mill bit cutter' },
  { tab: 'presets', group: 'Preset', label: 'Spindle Speed', advanced: false, processes: ['Mill'], words: 'rpm router' },
  { tab: 'presets', group: 'Preset', label: 'Plunge Rate', advanced: false, processes: ['Mill'], words: 'plunge feed z' },
  { tab: 'presets', group: 'Preset', label: 'Depth per Pass', advanced: false, processes: ['Mill'], words: 'step down doc' },
  { tab: 'presets', group: 'Preset', label: 'Entry', advanced: false, processes: ['Mill'], words: 'plunge ramp' },
  { tab: 'presets', group: 'Preset', label: 'Pocket Stepover', advanced: true, processes: ['Mill'], words: 'pocket stepover' },
  { tab: 'presets', group: 'Preset', label: 'Cut Past the Stock', advanced: true, processes: ['Mill'], words: 'breakthrough spoilboard depth' },
  { tab: 'presets', group: 'Preset', label: 'Use Tabs', advanced: false, processes: ['Mill'], words: 'holding tabs bridges' },
  { tab: 'presets', group: 'Preset', label: 'Use Onion Skin', advanced: false, processes: ['Mill'], words: 'onion skin hold down final pass' },
  { tab: 'presets', group: 'Preset', label: 'Use Dogbones', advanced: false, processes: ['Mill'], words: 'dogbone t-bone tbone corner relief inside corners square fit' },
  { tab: 'presets', group: 'Preset', label: 'Engrave Mark Layers', advanced: false, processes: ['Mill'], words: 'engraving depth' },
  { tab: 'presets', group: 'Preset', label: 'Kerf Width', advanced: false, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'kerf' },
  { tab: 'presets', group: 'Preset', label: 'Feed Rate', advanced: false, words: 'speed' },
  { tab: 'presets', group: 'Preset', label: 'Pierce Delay', advanced: false, processes: ['Plasma', 'Waterjet'] },
  // A laser preset shows its pierce delay with Advanced only.
  { tab: 'presets', group: 'Preset', label: 'Pierce Delay', advanced: true, processes: ['Laser'] },
  { tab: 'presets', group: 'Preset', label: 'Lead-In', advanced: false, words: 'lead in' },
  { tab: 'presets', group: 'Preset', label: 'Lead-Out', advanced: true, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'lead out' },
  { tab: 'presets', group: 'Preset', label: 'Overcut', advanced: true, processes: ['Plasma', 'Laser', 'Waterjet'] },
  { tab: 'presets', group: 'Preset', label: 'Part Spacing', advanced: false, words: 'gap' },
  { tab: 'presets', group: 'Preset', label: 'Edge Margin', advanced: false, words: 'gap border' },
  { tab: 'presets', group: 'Preset', label: 'One Pierce per Block', advanced: true, processes: ['Plasma', 'Laser', 'Waterjet'], words: 'chain blocks' },
  { tab: 'presets', group: 'Preset', label: 'Use Small-Hole Settings', advanced: true, words: 'small holes' },
  { tab: 'presets', group: 'Preset', label: 'Operator Note', advanced: true, words: 'cut chart' },
  { tab: 'presets', group: 'Preset', label: 'Pierce Height', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'z heights' },
  { tab: 'presets', group: 'Preset', label: 'Cut Height', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'z heights' },
  { tab: 'presets', group: 'Preset', label: 'THC Voltage', advanced: false, processes: ['Plasma'], words: 'arc voltage' },
  { tab: 'presets', group: 'Preset', label: 'Add Angle', advanced: false, processes: ['Plasma', 'Waterjet'], words: 'bevel table tilt offset coupon' },
  { tab: 'costs', group: 'Costs', label: 'Currency', advanced: false },
  { tab: 'costs', group: 'Costs', label: 'Machine Rate', advanced: false, words: 'hourly price' },
  { tab: 'costs', group: 'Costs', label: 'Setup Fee', advanced: false, words: 'price' },
  { tab: 'costs', group: 'Costs', label: 'Markup', advanced: false, words: 'price margin' },
  { tab: 'general', group: 'Stock', label: 'Warn When Not Cut From Stock', advanced: false, words: 'warning inventory record remnant' },
  { tab: 'security', group: 'Security', label: 'Admin PIN', advanced: false, words: 'password lock' },
];

export interface SettingsTabInfo {
  id: SettingsTab;
  label: string;
  /** The tab's colour behind its white icon. */
  colour: string;
}

export const settingsTabs: readonly SettingsTabInfo[] = [
  { id: 'machine', label: 'Machine', colour: '#8e8e93' },
  { id: 'presets', label: 'Presets', colour: '#ff9500' },
  { id: 'costs', label: 'Costs', colour: '#34c759' },
  { id: 'general', label: 'General', colour: '#5856d6' },
  { id: 'security', label: 'Security', colour: '#007aff' },
];

export const tabLabel = (tab: SettingsTab): string => settingsTabs.find((t) => t.id === tab)?.label ?? tab;

/** The lower-cased pieces of a query; none for a query of white space. */
export function queryPieces(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter((p) => p !== '');
}

/**
 * The rows of the machine's process (Plasma without a machine) holding every
 * piece of the query in their label, group or words; those whose label alone
 * holds them all come first, each rank in table order. Advanced rows are
 * found whether the Advanced switch is on or not.
 */
export function searchSettings(query: string, process: Process): SettingRow[] {
  const pieces = queryPieces(query);
  if (pieces.length === 0) return [];
  const holdsAll = (text: string) => pieces.every((p) => text.includes(p));
  const found = settingRows.filter(
    (row) =>
      (!row.processes || row.processes.includes(process)) &&
      holdsAll(`${row.label} ${row.group} ${row.words ?? ''}`.toLowerCase()),
  );
  const byLabel = found.filter((row) => holdsAll(row.label.toLowerCase()));
  return [...byLabel, ...found.filter((row) => !byLabel.includes(row))];
}
