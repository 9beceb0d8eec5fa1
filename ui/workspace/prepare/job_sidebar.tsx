// The job sidebar: the machine in use, the sheet, the process, what is cut
// off after the parts, and the arrange control, top to bottom.
import { machineUnits } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { Select, Switch } from '../../controls/choice';
import { formatSize } from '../../lib/units';
import { processInfo, processOf } from '../../lib/preset_catalogue';
import { openSettingsGuarded, switchMachineAction } from '../../job/admin_actions';
import { setOffcutsAndRegenerate, setRestAndRegenerate } from '../../job/job_actions';
import { useJobStore } from '../../job/job_store';
import { cx } from '../../styles/classes';
import { EditLink, SideSection } from './frames';
import { SheetPicker } from './sheet_picker';
import { ProcessCard } from './process_card';
import { ArrangeSection } from './arrange_section';

export function MachineCard() {
  const machine = useAppStore((s) => s.machine);
  const machines = useAppStore((s) => s.machines);
  const admin = useAppStore((s) => s.admin);
  if (!machine) return null;
  const units = machineUnits(machine);
  return (
    <SideSection
      title="Machine"
      action={admin && <EditLink label="Edit" onClick={() => void openSettingsGuarded('machine')} />}
    >
      <div className={cx('machine-card')}>
        {machines.length > 1 ? (
          <Select
            ariaLabel="Machine"
            value={machine.id}
            options={machines.map((m) => ({ value: m.id, label: m.name, hint: m.controller }))}
            onChange={(id) => {
              if (id !== machine.id) void switchMachineAction(id);
            }}
          />
        ) : (
          <div className={cx('machine-card__name')}>{machine.name}</div>
        )}
        <div className={cx('machine-card__meta')}>
          {processInfo[processOf(machine)].label}, bed {formatSize(machine.bed_mm.x, machine.bed_mm.y, units)}
        </div>
      </div>
    </SideSection>
  );
}

export function OffcutsSection() {
  const machine = useAppStore((s) => s.machine);
  const offcuts = useJobStore((s) => s.doc.offcuts);
  const rest = useJobStore((s) => s.doc.rest);
  if (!machine || processOf(machine) === 'Mill') return null;
  const sizes = machine.offcut_sizes ?? [];
  return (
    <SideSection title="Offcuts">
      {sizes.length > 0 && (
        <Switch
          label={`Cut Off Leftovers for ${sizes.map((s) => s.name).join(', ')}`}
          checked={offcuts === true}
          onChange={(on) => void setOffcutsAndRegenerate(on)}
        />
      )}
      <Switch label="Cut Off the Rest" checked={rest} onChange={(on) => void setRestAndRegenerate(on)} />
    </SideSection>
  );
}

export function JobSidebar() {
  return (
    <aside className={cx('sidebar')} aria-label="Job setup">
      <MachineCard />
      <SheetPicker />
      <ProcessCard />
      <OffcutsSection />
      <ArrangeSection />
    </aside>
  );
}
