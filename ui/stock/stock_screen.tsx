// The stock screen: the shop's sheets and remnants, and the history of what
// was cut. Every list is drawn from the one inventory the stock store holds,
// so each command's answer redraws the whole screen. The add, edit and piece
// dialogs are the screen's own.
import { useEffect, useState } from 'react';
import { Layers, Pencil, Plus, Search } from 'lucide-react';
import type { CutRecord, Inventory, StockItem } from '../app/forms';
import { useAppStore } from '../app/app_store';
import { useStockStore } from '../app/stock_store';
import { errorMessage } from '../app/bridge';
import { Badge, Button, IconButton, Tooltip, iconStroke } from '../controls/buttons';
import { SegmentedControl, Select, Switch } from '../controls/choice';
import { TextInput } from '../controls/inputs';
import { toast } from '../job/toast_store';
import {
  copiesCutFromStockByJobs,
  copiesText,
  filterStock,
  liveHistory,
  liveItems,
  materialLabel,
  nilJobId,
  reservedText,
  stockGroups,
  type StockFilter,
} from '../lib/stock_queries';
import { countNoun, formatSize, formatWhen, type Units } from '../lib/units';
import { cx } from '../styles/classes';
import { AddSheetsDialog } from './add_sheets_dialog';
import { EditStockDialog } from './edit_stock_dialog';
import { PieceDialog } from './piece_dialog';
import { ErrorNote, WideTable } from './stock_fields';
import { stockStatusLooks, useDisplayUnits } from './stock_words';

export const initialFilter: StockFilter = { group: null, kind: 'all', query: '', everything: false };

/** The summary line of the listed pieces. */
export function stockSummary(listed: readonly StockItem[]): string {
  const inStock = listed.filter((i) => i.status === 'in_stock');
  const sheets = inStock.filter((i) => i.kind === 'sheet').length;
  const others = listed.length - inStock.length;
  const text = `${countNoun(sheets, 'sheet')} and ${countNoun(inStock.length - sheets, 'remnant')} in stock`;
  return others > 0 ? `${text}, ${others} used or scrapped` : text;
}

/** The cut history without the areas marked unusable, newest first. */
export function jobCuts(inventory: Inventory | null): CutRecord[] {
  return liveHistory(inventory).filter((r) => r.job_id !== nilJobId);
}

function StockEmpty({ onAdd }: { onAdd: () => void }) {
  return (
    <div className={cx('stock-empty')}>
      <Layers size={28} strokeWidth={iconStroke} aria-hidden />
      <h2>No Stock Yet</h2>
      <p className={cx('muted')}>
        Add the sheets on your rack. Torvane labels each one, keeps the leftovers of every cut as remnants, and finds the smallest
        piece a job fits on.
      </p>
      <Button variant="primary" icon={Plus} onClick={onAdd}>
        Add Sheets
      </Button>
    </div>
  );
}

async function release(id: string) {
  try {
    await useStockStore.getState().release(id);
  } catch (e) {
    toast.error("Couldn't Release It", errorMessage(e));
  }
}

interface RowProps {
  item: StockItem;
  inventory: Inventory;
  units: Units;
  onOpen: (id: string) => void;
  onEdit: (id: string) => void;
}

function StockRow({ item, inventory, units, onOpen, onEdit }: RowProps) {
  const cut = copiesCutFromStockByJobs(inventory, item.id);
  const parent = item.parent ? inventory.items.find((i) => i.id === item.parent)?.label : undefined;
  const looks = stockStatusLooks[item.status];
  return (
    <tr
      className={cx('data-table__open', item.status !== 'in_stock' && 'data-table__off')}
      tabIndex={0}
      onClick={() => onOpen(item.id)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) onOpen(item.id);
      }}
    >
      <td>
        <span className={cx('stock-label')}>{item.label}</span> {item.kind === 'remnant' && <Badge tone="accent">Remnant</Badge>}{' '}
        {cut > 0 && <Badge tone="neutral">{`${countNoun(cut, 'Part')} Cut`}</Badge>}
        {parent && <div className={cx('data-table__note')}>{`From ${parent}`}</div>}
        {item.reserved && <div className={cx('data-table__note')}>{reservedText(item.reserved)}</div>}
      </td>
      <td>{materialLabel(item, units)}</td>
      <td className={cx('num')}>{formatSize(item.w_mm, item.l_mm, units)}</td>
      <td>
        {item.location ? item.location : <span className={cx('muted')}>Not set</span>}
        {item.notes && <div className={cx('data-table__note')}>{item.notes}</div>}
      </td>
      <td>{formatWhen(item.created)}</td>
      <td>
        <Badge tone={looks.tone}>{looks.list}</Badge>
      </td>
      <td className={cx('data-table__action')} onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
        {item.reserved && (
          <Button variant="ghost" size="sm" onClick={() => void release(item.id)}>
            Release
          </Button>
        )}
        <IconButton icon={Pencil} label={`Edit ${item.label}`} onClick={() => onEdit(item.id)} />
      </td>
    </tr>
  );
}

interface ListProps {
  units: Units;
  onAdd: () => void;
  onOpen: (id: string) => void;
  onEdit: (id: string) => void;
}

function StockList({ units, onAdd, onOpen, onEdit }: ListProps) {
  const inventory = useStockStore((s) => s.inventory);
  const [filter, setFilter] = useState<StockFilter>(initialFilter);
  if (!inventory) return null;
  const items = liveItems(inventory);
  if (items.length === 0) return <StockEmpty onAdd={onAdd} />;
  const groups = stockGroups(items);
  const listed = filterStock(items, groups, filter);
  const set = (change: Partial<StockFilter>) => setFilter((f) => ({ ...f, ...change }));
  return (
    <>
      <div className={cx('stock-tools')}>
        <Select
          className={cx('stock-tools__material')}
          ariaLabel="Material"
          value={filter.group ?? 'all'}
          onChange={(v) => set({ group: v === 'all' ? null : v })}
          options={[
            { value: 'all', label: 'All Materials' },
            ...groups.map((g) => ({
              value: g.key,
              label: materialLabel(g, units),
              hint: `${countNoun(g.sheets, 'sheet')}, ${countNoun(g.remnants, 'remnant')}`,
            })),
          ]}
        />
        <SegmentedControl
          size="sm"
          ariaLabel="Kind"
          value={filter.kind}
          onChange={(v) => set({ kind: v as StockFilter['kind'] })}
          options={[
            { value: 'all', label: 'All' },
            { value: 'sheet', label: 'Sheets' },
            { value: 'remnant', label: 'Remnants' },
          ]}
        />
        <span className={cx('stock-tools__search')}>
          <Search size={14} strokeWidth={iconStroke} aria-hidden />
          <TextInput ariaLabel="Search stock" placeholder="Label, location or notes" value={filter.query} onChange={(query) => set({ query })} />
        </span>
        <span className={cx('spacer')} />
        <Switch label="Show Used and Scrapped" checked={filter.everything} onChange={(everything) => set({ everything })} />
      </div>
      <p className={cx('stock-summary')}>{stockSummary(listed)}</p>
      {listed.length === 0 ? (
        <p className={cx('muted')}>Nothing matches. Try another material or search.</p>
      ) : (
        <WideTable columns={['Label', 'Material', 'Size', 'Location', 'Added', 'Status']}>
            {listed.map((item) => (
              <StockRow key={item.id} item={item} inventory={inventory} units={units} onOpen={onOpen} onEdit={onEdit} />
            ))}
        </WideTable>
      )}
    </>
  );
}

function CutHistoryTable({ units }: { units: Units }) {
  const inventory = useStockStore((s) => s.inventory);
  const [asking, setAsking] = useState<string | null>(null);
  if (!inventory) return null;
  const records = jobCuts(inventory);
  if (records.length === 0) return <p className={cx('muted')}>Nothing is recorded as cut yet. Send to Table and Save G-code record what they send.</p>;
  const takeBack = async (id: string) => {
    try {
      await useStockStore.getState().takeBack([id]);
      setAsking(null);
    } catch (e) {
      toast.error("Couldn't Take the Cut Back", errorMessage(e));
    }
  };
  return (
    <WideTable columns={['When', 'Job', 'Sheet', 'Cut From', 'Material', 'Parts']}>
        {records.map((r) => (
          <tr key={r.id}>
            <td>
              <Tooltip label={new Date(r.created).toLocaleString()}>
                <span>{formatWhen(r.created)}</span>
              </Tooltip>
            </td>
            <td>{r.job_name}</td>
            <td>{`${r.sheet_index + 1} of ${r.sheet_count}`}</td>
            <td>{r.stock_label ? <span className={cx('stock-label')}>{r.stock_label}</span> : <span className={cx('muted')}>Not from stock</span>}</td>
            <td>{materialLabel(r, units)}</td>
            <td>
              {copiesText(r.parts)} {r.partial && <Badge tone="warn">Partial</Badge>}
            </td>
            <td className={cx('data-table__action')}>
              {asking === r.id ? (
                <>
                  <Button size="sm" onClick={() => setAsking(null)}>
                    Keep
                  </Button>
                  <Button variant="danger" size="sm" onClick={() => void takeBack(r.id)}>
                    Take Back
                  </Button>
                </>
              ) : (
                <Button variant="ghost" size="sm" onClick={() => setAsking(r.id)}>
                  Take Back…
                </Button>
              )}
            </td>
          </tr>
        ))}
    </WideTable>
  );
}

export function StockScreen() {
  const units = useDisplayUnits();
  const problem = useStockStore((s) => s.problem);
  const inventory = useStockStore((s) => s.inventory);
  const [view, setView] = useState<'stock' | 'history'>('stock');
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [looking, setLooking] = useState<string | null>(null);
  useEffect(() => {
    void useStockStore.getState().load();
  }, []);
  const edited = editing ? liveItems(inventory).find((i) => i.id === editing) : undefined;
  const add = () => setAdding(true);
  return (
    <div className={cx('settings')}>
      <header className={cx('settings__bar')}>
        <h1 className={cx('settings-page__head')}>Stock</h1>
        <SegmentedControl
          size="sm"
          ariaLabel="Stock view"
          value={view}
          onChange={(v) => setView(v as 'stock' | 'history')}
          options={[
            { value: 'stock', label: 'Stock' },
            { value: 'history', label: 'Cut History' },
          ]}
        />
        <span className={cx('spacer')} />
        <Button icon={Plus} onClick={add}>
          Add Sheets
        </Button>
        <Button variant="primary" onClick={() => useAppStore.getState().closeStock()}>
          Done
        </Button>
      </header>
      <main className={cx('stock')} aria-label="Stock">
        <ErrorNote error={problem} />
        {view === 'stock' ? <StockList units={units} onAdd={add} onOpen={setLooking} onEdit={setEditing} /> : <CutHistoryTable units={units} />}
      </main>
      {adding && <AddSheetsDialog onClose={() => setAdding(false)} />}
      {edited && <EditStockDialog key={edited.id} item={edited} onClose={() => setEditing(null)} />}
      {looking && (
        <PieceDialog
          key={looking}
          id={looking}
          onClose={() => setLooking(null)}
          onEdit={(id) => {
            setLooking(null);
            setEditing(id);
          }}
        />
      )}
    </div>
  );
}
