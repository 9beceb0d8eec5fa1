// The cost rates the preview prices each job with. The page edits a working
// copy of the saved rates and counts as changed while its JSON text differs;
// it installs no leave guard, so leaving the page drops unsaved edits. Prices
// and densities are held per kg and in g/cm³ and shown in the display units.
import { useEffect, useId, useState } from 'react';
import type { CostRates, MaterialPrice } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { Button } from '../controls/buttons';
import { Select, type SelectOption } from '../controls/choice';
import { Field } from '../controls/field';
import { NumberInput, OptionalNumberInput } from '../controls/inputs';
import { regenerateShownResult } from '../job/job_actions';
import { toast } from '../job/toast_store';
import {
  currencyName,
  currencySymbol,
  densityFromDisplay,
  densityToDisplay,
  densityUnit,
  pricePerWeightFromDisplay,
  pricePerWeightToDisplay,
  weightUnit,
  type Units,
} from '../lib/units';
import { cx } from '../styles/classes';

export const currencyCodes = ['USD', 'CAD', 'MXN', 'EUR', 'GBP', 'AUD', 'NZD', 'ZAR', 'INR', 'JPY', 'CNY', 'BRL', 'CHF', 'SEK', 'NOK', 'DKK', 'PLN'] as const;

/** The offered codes; a saved code outside the list comes first. */
export function currencyChoices(saved: string): string[] {
  const listed: readonly string[] = currencyCodes;
  return saved && !listed.includes(saved) ? [saved, ...listed] : [...listed];
}

const sameRates = (a: CostRates, b: CostRates) => JSON.stringify(a) === JSON.stringify(b);

function MaterialRow({ row, units, symbol, onChange }: { row: MaterialPrice; units: Units; symbol: string; onChange: (row: MaterialPrice) => void }) {
  return (
    <tr>
      <td>{row.material}</td>
      <td>
        <OptionalNumberInput
          value={row.price_per_kg > 0 ? pricePerWeightToDisplay(row.price_per_kg, units) : null}
          decimals={3}
          unit={`${symbol}/${weightUnit(units)}`}
          ariaLabel={`Price of ${row.material}`}
          onChange={(v) => onChange({ ...row, price_per_kg: v == null ? 0 : pricePerWeightFromDisplay(v, units) })}
        />
      </td>
      <td>
        <OptionalNumberInput
          value={row.density_g_cm3 > 0 ? densityToDisplay(row.density_g_cm3, units) : null}
          decimals={units === 'in' ? 4 : 2}
          unit={densityUnit(units)}
          ariaLabel={`Density of ${row.material}`}
          onChange={(v) => onChange({ ...row, density_g_cm3: v == null ? 0 : densityFromDisplay(v, units) })}
        />
      </td>
    </tr>
  );
}

export function CostsPage() {
  const units = useAppStore((s) => s.machine?.display_units ?? 'in');
  const [saved, setSaved] = useState<CostRates | null>(null);
  const [working, setWorking] = useState<CostRates | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const ids = { currency: useId(), rate: useId(), fee: useId(), markup: useId() };

  useEffect(() => {
    let shown = true;
    void (async () => {
      try {
        const answer = await services.api.getCosts();
        if (!shown) return;
        setSaved(answer.rates);
        setWorking(answer.rates);
        setProblem(answer.problem);
      } catch (e) {
        if (shown) setError(errorMessage(e));
      }
    })();
    return () => {
      shown = false;
    };
  }, []);

  if (!saved || !working) {
    return error ? (
      <section className={cx('settings-page')} aria-label="Costs">
        <div className={cx('callout', 'callout--error')} role="alert">
          {error}
        </div>
      </section>
    ) : null;
  }

  const changed = !sameRates(saved, working);
  const symbol = currencySymbol(working.currency);
  const edit = (patch: Partial<CostRates>) => {
    setWorking((w) => (w ? { ...w, ...patch } : w));
    setError(null);
  };
  const editMaterial = (i: number, row: MaterialPrice) => edit({ materials: working.materials.map((m, j) => (j === i ? row : m)) });

  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const answer = await services.api.saveCosts(working);
      setSaved(answer.rates);
      setWorking(answer.rates);
      setProblem(answer.problem);
      setError(null);
      toast.success('Costs Saved');
      void regenerateShownResult();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSaving(false);
    }
  };

  const currencies: SelectOption[] = currencyChoices(working.currency).map((code) => ({ value: code, label: currencyName(code), hint: code }));

  return (
    <section className={cx('settings-page')} aria-label="Costs">
      <header className={cx('settings-page__head')}>
        <div>
          <h1>Costs</h1>
          <p className={cx('muted')}>What Preview prices each job with.</p>
        </div>
        <span className={cx('spacer')} />
        <Button disabled={!changed || saving} onClick={() => setWorking(saved)}>
          Revert
        </Button>
        <Button variant="primary" disabled={!changed} busy={saving} onClick={() => void save()}>
          Save
        </Button>
      </header>
      {problem && (
        <div className={cx('callout', 'callout--warn')} role="status">
          {problem}
        </div>
      )}
      {error && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {error}
        </div>
      )}
      <section className={cx('form-group')}>
        <div className={cx('form-group__body')}>
          <h2>Rates</h2>
          <div className={cx('form-row')}>
            <Field label="Currency" htmlFor={ids.currency}>
              <Select id={ids.currency} ariaLabel="Currency" value={working.currency} options={currencies} onChange={(currency) => edit({ currency })} />
            </Field>
            <Field label="Machine Rate" htmlFor={ids.rate}>
              <NumberInput
                id={ids.rate}
                ariaLabel="Machine rate per hour"
                value={working.machine_per_hour}
                min={0}
                decimals={2}
                unit={`${symbol}/h`}
                onChange={(machine_per_hour) => edit({ machine_per_hour })}
              />
            </Field>
          </div>
          <div className={cx('form-row')}>
            <Field label="Setup Fee" htmlFor={ids.fee}>
              <NumberInput
                id={ids.fee}
                ariaLabel="Setup fee per job"
                value={working.setup_fee}
                min={0}
                decimals={2}
                unit={symbol}
                onChange={(setup_fee) => edit({ setup_fee })}
              />
            </Field>
            <Field label="Markup" htmlFor={ids.markup}>
              <NumberInput
                id={ids.markup}
                ariaLabel="Markup"
                value={working.markup_percent}
                min={0}
                decimals={2}
                unit="%"
                onChange={(markup_percent) => edit({ markup_percent })}
              />
            </Field>
          </div>
        </div>
      </section>
      <section className={cx('form-group')}>
        <div className={cx('form-group__body')}>
          <h2>Materials</h2>
          <p className={cx('muted')}>Charged by weight for the area a job uses: the box around its cuts on each sheet.</p>
          <table className={cx('cost-table')}>
            <thead>
              <tr>
                <th scope="col">Material</th>
                <th scope="col">Price</th>
                <th scope="col">Density</th>
              </tr>
            </thead>
            <tbody>
              {working.materials.map((row, i) => (
                <MaterialRow key={row.material} row={row} units={units} symbol={symbol} onChange={(next) => editMaterial(i, next)} />
              ))}
            </tbody>
          </table>
        </div>
      </section>
    </section>
  );
}
