// A saved preset of each process, complete, for the settings walk and the
// tour's editor stops: the presets page opens its editor on it.
import type { Process, ProcessPreset } from '../../app/forms.ts';

export function walkPreset(machineId: string, process: Process): ProcessPreset {
  const base: ProcessPreset = {
    schema: 3,
    id: `${process.toLowerCase()}-walk`,
    machine_id: machineId,
    name: `${process} walk`,
    process,
    material: 'Mild steel',
    thickness_mm: 6.35,
    amps: process === 'Plasma' ? 45 : 0,
    kerf_mm: process === 'Mill' ? 0 : 1.5,
    feed_mm_min: 2000,
    pierce_delay_s: 0.5,
    lead_in: { kind: 'Line', length_mm: 5, radius_mm: 5 },
    lead_out: null,
    small_holes: null,
    overcut_mm: 0,
    chain_blocks: process !== 'Mill',
    part_spacing_mm: 6,
    edge_margin_mm: 10,
    note: '',
  };
  if (process === 'Laser') base.laser = { power_percent: 80, passes: 1 };
  if (process === 'Waterjet') base.waterjet = { quality: 3 };
  if (process === 'Mill')
    base.mill = { tool_diameter_mm: 6.35, spindle_rpm: 18000, plunge_mm_min: 500, step_down_mm: 2, ramp_angle_deg: 3, tabs: null, engrave_depth_mm: null };
  if (process === 'Plasma') base.bevel = [{ angle_deg: 30, tilt_deg: 31, kerf_mm: 1.8, feed_mm_min: 1700, offset_mm: 0.3 }];
  return base;
}
