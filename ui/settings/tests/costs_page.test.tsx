import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { CostRates, CostsAnswer, GenerateResult } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useJobStore } from '../../job/job_store';
import { initialResultState, useResultStore } from '../../job/result_store';
import { useToastStore } from '../../job/toast_store';
import { preset, sheet, sheetResult } from '../../job/tests/fixtures';
import { CostsPage, currencyChoices } from '../costs_page';
import { plasmaMachine, typeInto } from './helpers';

const rates = (extra: Partial<CostRates> = {}): CostRates => ({
  schema: 1,
  currency: 'USD',
  machine_per_hour: 120,
  setup_fee: 25,
  markup_percent: 15,
  materials: [
    { material: 'Aluminium', price_per_kg: 0, density_g_cm3: 2.7 },
    { material: 'Mild Steel', price_per_kg: 10, density_g_cm3: 7.85 },
  ],
  ...extra,
});
const answer = (r: CostRates, problem: string | null = null): CostsAnswer => ({ rates: r, problem });

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  const machine = plasmaMachine();
  useAppStore.setState({ ...initialAppState(), status: 'ready', admin: true, machine: { ...machine, display_units: 'in' } });
  useToastStore.setState({ toasts: [] });
  useJobStore.getState().close();
  useResultStore.setState(initialResultState());
});
afterEach(cleanup);

async function mount(first: CostsAnswer | Error = answer(rates())) {
  if (first instanceof Error) fake.fail('get_costs', { kind: 'io', message: first.message });
  else fake.answer('get_costs', first);
  const view = render(
    <StrictMode>
      <TooltipProvider>
        <CostsPage />
      </TooltipProvider>
    </StrictMode>,
  );
  if (!(first instanceof Error)) await screen.findByRole('heading', { name: 'Costs' });
  return view;
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const input = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const saved = () => fake.callsOf('save_costs').map((a) => a.rates as CostRates);

const toasts = () => useToastStore.getState().toasts.map((t) => t.title);

async function save() {
  const before = fake.callsOf('save_costs').length;
  fireEvent.click(button('Save'));
  await waitFor(() => expect(fake.callsOf('save_costs')).toHaveLength(before + 1));
  await waitFor(() => expect(button('Save').classList.contains('btn--busy')).toBe(false));
}

describe('the costs page', () => {
  it('enables Save and Revert only while the working rates differ', async () => {
    await mount();
    expect([button('Save').disabled, button('Revert').disabled]).toEqual([true, true]);
    typeInto('Markup', '20');
    expect([button('Save').disabled, button('Revert').disabled]).toEqual([false, false]);
    typeInto('Markup', '15');
    expect([button('Save').disabled, button('Revert').disabled]).toEqual([true, true]);
    typeInto('Setup fee per job', '30');
    fireEvent.click(button('Revert'));
    expect(input('Setup fee per job').value).toBe('25');
    expect(button('Save').disabled).toBe(true);
  });

  it('shows prices per lb in inch units and stores them per kg; an empty price is 0 and reads Not Set', async () => {
    await mount();
    const steel = input('Price of Mild Steel');
    expect(steel.value).toBe('4.536');
    expect(steel.parentElement!.textContent).toContain('$/lb');
    // A material only a preset uses has no price yet.
    expect(input('Price of Aluminium').value).toBe('');
    expect(input('Price of Aluminium').placeholder).toBe('Not Set');
    typeInto('Price of Mild Steel', '5');
    typeInto('Price of Aluminium', '3');
    await save();
    expect(saved()[0].materials[1].price_per_kg).toBeCloseTo(11.023, 3);
    expect(saved()[0].materials[0].price_per_kg).toBeCloseTo(6.614, 3);
    fake.answer('save_costs', answer(rates()));
    typeInto('Price of Mild Steel', '');
    fireEvent.click(button('Save'));
    await waitFor(() => expect(saved()).toHaveLength(2));
    expect(saved()[1].materials[1].price_per_kg).toBe(0);
  });

  it.each(['0', '-2', 'ten'])('refuses the price %s and keeps the old one', async (typed) => {
    await mount();
    typeInto('Price of Mild Steel', typed);
    expect(input('Price of Mild Steel').getAttribute('aria-invalid')).toBe('true');
    expect(button('Save').disabled).toBe(true);
  });

  it('shows kg and g/cm³ in millimetre units', async () => {
    useAppStore.setState({ machine: { ...plasmaMachine(), display_units: 'mm' } });
    await mount();
    expect(input('Price of Mild Steel').value).toBe('10');
    expect(input('Density of Mild Steel').value).toBe('7.85');
    expect(input('Density of Mild Steel').parentElement!.textContent).toContain('g/cm³');
  });

  it('offers a saved currency outside the list first', async () => {
    expect(currencyChoices('SGD').slice(0, 2)).toEqual(['SGD', 'USD']);
    expect(currencyChoices('EUR')[0]).toBe('USD');
    await mount(answer(rates({ currency: 'SGD' })));
    const select = screen.getByRole('combobox', { name: 'Currency' });
    expect(select.textContent).toContain(new Intl.DisplayNames(undefined, { type: 'currency' }).of('SGD'));
    expect(input('Machine rate per hour').parentElement!.textContent).toMatch(/\/h$/);
  });

  it('keeps the edits and shows a native refusal; shows the native problem as a warning', async () => {
    await mount(answer(rates(), 'The saved costs couldn\'t be read, so the defaults are in use.'));
    expect(screen.getByRole('status').textContent).toBe("The saved costs couldn't be read, so the defaults are in use.");
    fake.fail('save_costs', { kind: 'invalid', message: 'Fix these settings first: Machine rate can\'t be negative.' });
    typeInto('Markup', '40');
    fireEvent.click(button('Save'));
    expect((await screen.findByRole('alert')).textContent).toBe("Fix these settings first: Machine rate can't be negative.");
    expect(input('Markup').value).toBe('40');
    expect(button('Save').disabled).toBe(false);
    // The next edit clears the error; an answer without a problem clears the warning.
    typeInto('Markup', '41');
    expect(screen.queryByRole('alert')).toBeNull();
    fake.answer('save_costs', answer(rates({ markup_percent: 41 })));
    await save();
    expect(screen.queryByRole('status')).toBeNull();
    expect(button('Save').disabled).toBe(true);
  });

  it('shows only the error when the rates cannot load', async () => {
    await mount(new Error("Couldn't read costs.json."));
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't read costs.json.");
    expect(screen.queryByRole('heading', { name: 'Costs' })).toBeNull();
  });

  it('drops an answer that comes after the page was left', async () => {
    let release!: (a: CostsAnswer) => void;
    fake.answerWith('get_costs', () => new Promise<CostsAnswer>((r) => (release = r)));
    const view = render(<CostsPage />);
    view.unmount();
    await act(async () => release(answer(rates())));
    expect(document.body.textContent).toBe('');
  });
});

describe('the quiet generate after a save', () => {
  const result = (cost: number): GenerateResult => ({
    sheets: [sheetResult()],
    file_name: 'job.nc',
    hot_folder: null,
    cost: { total: cost } as unknown as GenerateResult['cost'],
  });

  function currentResult() {
    useJobStore.getState().newJob(preset(), sheet);
    useResultStore.getState().setResult(result(1), useJobStore.getState().revision);
  }

  it('generates again when a current result is shown and keeps the answer', async () => {
    currentResult();
    fake.answer('generate', result(2));
    fake.answer('save_costs', answer(rates({ markup_percent: 20 })));
    await mount();
    typeInto('Markup', '20');
    await save();
    await waitFor(() => expect(useResultStore.getState().result).toEqual(result(2)));
    expect(useResultStore.getState().generating).toBe(false);
    expect(toasts()).toEqual(['Costs Saved']);
  });

  it('drops the answer when the job changes meanwhile, and says nothing of a failure', async () => {
    currentResult();
    let release!: (r: GenerateResult) => void;
    fake.answerWith('generate', () => new Promise<GenerateResult>((r) => (release = r)));
    fake.answer('save_costs', answer(rates({ markup_percent: 20 })));
    await mount();
    typeInto('Markup', '20');
    await save();
    await waitFor(() => expect(fake.callsOf('generate')).toHaveLength(1));
    act(() => useJobStore.getState().rename('Edited'));
    await act(async () => release(result(3)));
    expect(useResultStore.getState().result).toEqual(result(1));
    expect(useResultStore.getState().generating).toBe(false);

    fake.fail('generate', { kind: 'invalid', message: 'No preset.' });
    act(() => useResultStore.getState().setResult(result(1), useJobStore.getState().revision));
    typeInto('Markup', '25');
    fake.answer('save_costs', answer(rates({ markup_percent: 25 })));
    fireEvent.click(button('Save'));
    await waitFor(() => expect(fake.callsOf('generate')).toHaveLength(2));
    await waitFor(() => expect(useResultStore.getState().generating).toBe(false));
    expect(useToastStore.getState().toasts.map((t) => t.kind)).toEqual(['success', 'success']);
  });

  it('does not generate with a stale result, or with no preset', async () => {
    currentResult();
    useJobStore.getState().rename('Stale');
    fake.answer('save_costs', answer(rates({ markup_percent: 20 })));
    await mount();
    typeInto('Markup', '20');
    await save();
    useJobStore.getState().setPreset(null);
    useResultStore.getState().setResult(result(1), useJobStore.getState().revision);
    typeInto('Markup', '21');
    fake.answer('save_costs', answer(rates({ markup_percent: 21 })));
    fireEvent.click(button('Save'));
    await waitFor(() => expect(fake.callsOf('save_costs')).toHaveLength(2));
    await act(async () => {});
    expect(fake.callsOf('generate')).toHaveLength(0);
  });
});
