// Machines and start-up answers for the app store, root and start screen tests.
// Hand-written in the native writer's form until the recorded MachineProfile
// answer is in app/tests/data/forms/answers.
import type { BootstrapInfo, MachineProfile, PostConfig } from '../forms';
import type { PageStore } from '../../shell/page_storage';
import { services } from '../services';
import { fakeApi, type FakeApi } from './fake_api';

export const post: PostConfig = {
  units: 'in',
  decimals: 4,
  arc_center: 'Incremental',
  torch_on: 'M03',
  torch_off: 'M05',
  header: ['G20', 'G90'],
  footer: ['M30'],
  comment_style: 'Paren',
  file_extension: 'nc',
  feed_on_every_cut_line: false,
};

export function machine(id = 'shop-plasma', extra: Partial<MachineProfile> = {}): MachineProfile {
  return {
    schema: 3,
    id,
    name: 'Shop Plasma',
    controller: 'Mach3',
    about: '',
    bed_mm: { x: 1219.2, y: 2438.4 },
    display_units: 'in',
    cut_direction: 'Climb',
    rapid_mm_min: 10000,
    ihs_overhead_s: 1.5,
    hot_folder: null,
    stock_sizes: [{ name: '4 x 8', w_mm: 1219.2, l_mm: 2438.4 }],
    post,
    ...extra,
  };
}

export function bootstrap(extra: Partial<BootstrapInfo> = {}): BootstrapInfo {
  return {
    app_version: '1.4.0',
    computer_name: 'shop-pc',
    data_dir: '/home/shop/.local/share/torvane',
    has_pin: false,
    admin: true,
    machine: machine(),
    machine_problem: null,
    machines: [{ id: 'shop-plasma', name: 'Shop Plasma', controller: 'Mach3', process: 'Plasma' }],
    templates: [],
    presets: { presets: [], problems: [] },
    recent: [],
    recovery: [],
    open_path: null,
    import_paths: [],
    ...extra,
  };
}

/** A page store in memory; `broken` makes every read and write throw. */
export function memoryStorage(values: Record<string, string> = {}, broken = false): PageStore & { values: Map<string, string> } {
  const map = new Map(Object.entries(values));
  const check = () => {
    if (broken) throw new Error('storage is not available');
  };
  return {
    values: map,
    getItem: (k) => (check(), map.get(k) ?? null),
    setItem: (k, v) => (check(), void map.set(k, v)),
    removeItem: (k) => (check(), void map.delete(k)),
  };
}

/** Puts a scripted bridge and an empty in-memory page store in place; answers the bridge. */
export function freshServices(stored: Record<string, string> = {}): FakeApi {
  const fake = fakeApi();
  services.api = fake.api;
  services.storage = memoryStorage(stored);
  return fake;
}
