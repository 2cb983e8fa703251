import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { deferred, renderPage, tableRows, takeConsoleErrors } from '../test/pages';
import {
  Dialog,
  DialogButtons,
  errorText,
  Form,
  InputField,
  FormGrid,
  NUMBER_HINT,
  NumberField,
  moneyColumn,
  numberOf,
  readableNumber,
  readDataUrl,
  SelectField,
  startLoad,
  Stat,
  StatGrid,
  Table,
  TextAreaField,
  TotalsTable,
  usePageData,
  type Column,
  type StartedLoad,
} from '.';
import { FIRST_ROWS, ROWS_PER_FRAME } from './Table';

describe('Dialog', () => {
  function Opener({ onClose }: { onClose: () => void }) {
    const [open, setOpen] = useState(false);
    const close = () => {
      onClose();
      setOpen(false);
    };
    return (
      <>
        <button onClick={() => setOpen(true)}>Open</button>
        {open && (
          <Dialog title="Add thing" onClose={close}>
            <p>Some words</p>
            <input aria-label="First" />
            <input aria-label="Second" />
          </Dialog>
        )}
      </>
    );
  }

  async function open() {
    const onClose = vi.fn();
    const { user } = renderPage(<Opener onClose={onClose} />);
    await user.click(screen.getByRole('button', { name: 'Open' }));
    const dialog = screen.getByRole('dialog', { name: 'Add thing' });
    return { user, onClose, dialog, overlay: dialog.parentElement! };
  }

  it('is a named modal box over the backdrop, its first field focused; closing gives the focus back', async () => {
    const { user, dialog, overlay } = await open();
    expect(dialog).toHaveClass('modal');
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(overlay).toHaveClass('modal-overlay');
    expect(screen.getByLabelText('First')).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Open' })).toHaveFocus();
  });

  it.each([
    ['Escape', async (u: Awaited<ReturnType<typeof open>>) => u.user.keyboard('{Escape}'), 1],
    ['a click on the backdrop', async (u: Awaited<ReturnType<typeof open>>) => u.user.click(u.overlay), 1],
    ['a click inside', async (u: Awaited<ReturnType<typeof open>>) => u.user.click(screen.getByText('Some words')), 0],
    [
      'a click on a field',
      async (u: Awaited<ReturnType<typeof open>>) => u.user.click(screen.getByLabelText('Second')),
      0,
    ],
    [
      'a press inside released on the backdrop',
      async (u: Awaited<ReturnType<typeof open>>) => {
        fireEvent.mouseDown(screen.getByText('Some words'));
        fireEvent.mouseUp(u.overlay);
        fireEvent.click(u.overlay);
      },
      0,
    ],
  ])('%s closes it %i time(s)', async (_case, act, closes) => {
    const opened = await open();
    await act(opened);
    expect(opened.onClose).toHaveBeenCalledTimes(closes);
    expect(screen.queryByRole('dialog') === null).toBe(closes === 1);
  });
});

describe('a Dialog that cannot be closed', () => {
  it.each([
    ['Escape', async (user: ReturnType<typeof renderPage>['user']) => user.keyboard('{Escape}')],
    [
      'a click on the backdrop',
      async (user: ReturnType<typeof renderPage>['user']) => user.click(screen.getByRole('dialog').parentElement!),
    ],
    [
      'Cancel',
      async (user: ReturnType<typeof renderPage>['user']) => user.click(screen.getByRole('button', { name: 'Cancel' })),
    ],
  ])('%s leaves it open until it can be closed again', async (_case, act) => {
    const onClose = vi.fn();
    const Held = ({ closable }: { closable: boolean }) => (
      <Dialog title="Sending" onClose={onClose} closable={closable}>
        <DialogButtons
          canSave
          onSave={() => undefined}
          onCancel={onClose}
          busy={!closable}
          cancelDisabled={!closable}
        />
      </Dialog>
    );
    const { user, rerender } = renderPage(<Held closable={false} />);
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeDisabled();
    await act(user);
    expect(onClose).not.toHaveBeenCalled();
    rerender(<Held closable />);
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeEnabled();
    await act(user);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('Enter in a form', () => {
  interface Harness {
    canSave?: boolean;
    enterSaves?: boolean;
    /** A write under way after the first save, until the test ends. */
    saveStartsWrite?: boolean;
  }

  // A record dialog as the pages build it: the saving button is busy from its first click on.
  function RecordDialog({
    canSave = true,
    enterSaves,
    saveStartsWrite = false,
    onSave,
    onCancel,
  }: Harness & {
    onSave: () => void;
    onCancel: () => void;
  }) {
    const [busy, setBusy] = useState(false);
    const [notes, setNotes] = useState('');
    return (
      <Dialog title="Add thing" onClose={onCancel}>
        <FormGrid>
          <InputField label="Name *" value="Stage left" onChange={vi.fn()} />
          <InputField label="Count" type="number" value="2" onChange={vi.fn()} />
          <SelectField label="Kind" options={[{ value: 'a', label: 'A' }]} value="a" onChange={vi.fn()} />
          <TextAreaField label="Notes" value={notes} onChange={setNotes} />
        </FormGrid>
        <DialogButtons
          canSave={canSave}
          busy={busy}
          enterSaves={enterSaves}
          onSave={() => {
            onSave();
            if (saveStartsWrite) setBusy(true);
          }}
          onCancel={onCancel}
          danger={{ label: 'Archive', onClick: onCancel }}
        />
      </Dialog>
    );
  }

  function openDialog(props: Harness) {
    const onSave = vi.fn();
    const onCancel = vi.fn();
    const { user } = renderPage(<RecordDialog {...props} onSave={onSave} onCancel={onCancel} />);
    return { user, onSave, onCancel };
  }

  it.each([
    ['in a text field of a form that can be saved', 1, {}, 'Name *'],
    ['in a number field', 1, {}, 'Count'],
    ['while a required field is empty', 0, { canSave: false }, 'Name *'],
    ['pressed twice while the first save is still being written', 1, { saveStartsWrite: true }, 'Name *'],
    ['in a dialog whose button only a click may press (e-mail)', 0, { enterSaves: false }, 'Name *'],
  ])('Enter %s saves %i time(s), and never cancels', async (_case, saves, props: Harness, label) => {
    const { user, onSave, onCancel } = openDialog(props);
    await user.click(screen.getByLabelText(label));
    await user.keyboard('{Enter}');
    if (props.saveStartsWrite) await user.keyboard('{Enter}');
    expect(onSave).toHaveBeenCalledTimes(saves);
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: 'Add thing' })).toBeInTheDocument();
  });

  it('breaks the line in a text area, and a click on the button saves once', async () => {
    const { user, onSave } = openDialog({});
    const notes = screen.getByLabelText('Notes');
    await user.click(notes);
    await user.keyboard('Load in{Enter}Strike');
    expect(notes).toHaveValue('Load in\nStrike');
    expect(onSave).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenCalledTimes(1);
  });

  it('has one submit button, the saving one; Enter on another button does only what that one does', async () => {
    const { user, onSave, onCancel } = openDialog({});
    const types = screen.getAllByRole('button').map((b) => [b.textContent, b.getAttribute('type')]);
    expect(types).toEqual([
      ['Save', 'submit'],
      ['Cancel', 'button'],
      ['Archive', 'button'],
    ]);
    screen.getByRole('button', { name: 'Cancel' }).focus();
    await user.keyboard('{Enter}');
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });

  describe('whose saving button stands outside it', () => {
    function Cards({ enabled, onClick }: { enabled: boolean; onClick: () => void }) {
      const [notes, setNotes] = useState('');
      return (
        <>
          <Form outsideButton={{ enabled, onClick }}>
            <InputField label="Business" value="Rivera Audio" onChange={vi.fn()} />
            <TextAreaField label="Footer" value={notes} onChange={setNotes} />
            <InputField
              label="Own Enter"
              value=""
              onChange={vi.fn()}
              onKeyDown={(e) => e.key === 'Enter' && e.preventDefault()}
            />
          </Form>
          <Form outsideButton={{ enabled, onClick }}>
            <InputField label="Prefix" value="INV-" onChange={vi.fn()} />
          </Form>
          <button type="button" disabled={!enabled} onClick={onClick}>
            Save
          </button>
        </>
      );
    }

    it.each([
      ['a field of the first card', 1, true, 'Business'],
      ['a field of another card', 1, true, 'Prefix'],
      ['a field while the button is disabled', 0, false, 'Business'],
      ['a field that answers Enter itself', 0, true, 'Own Enter'],
    ])('Enter in %s presses it %i time(s)', async (_case, presses, enabled, label) => {
      const onClick = vi.fn();
      const { user } = renderPage(<Cards enabled={enabled} onClick={onClick} />);
      await user.click(screen.getByLabelText(label));
      await user.keyboard('{Enter}');
      expect(onClick).toHaveBeenCalledTimes(presses);
    });

    it('and a text area keeps Enter as a line break', async () => {
      const onClick = vi.fn();
      const { user } = renderPage(<Cards enabled onClick={onClick} />);
      await user.click(screen.getByLabelText('Footer'));
      await user.keyboard('Net-30{Enter}Thanks');
      expect(screen.getByLabelText('Footer')).toHaveValue('Net-30\nThanks');
      expect(onClick).not.toHaveBeenCalled();
    });
  });
});

describe('DialogButtons', () => {
  it.each([
    ['a form that can be saved', { canSave: true }, true],
    ['a form that cannot', { canSave: false }, false],
    ['a write under way', { canSave: true, busy: true }, false],
  ])('with %s "Save" is enabled: %s', (_case, props, enabled) => {
    renderPage(<DialogButtons onSave={vi.fn()} onCancel={vi.fn()} {...props} />);
    expect(screen.getByRole('button', { name: 'Save' }).hasAttribute('disabled')).toBe(!enabled);
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeEnabled();
  });

  it('puts a given danger button last, and none without one', async () => {
    const archive = vi.fn();
    const { user, rerender } = renderPage(
      <DialogButtons canSave onSave={vi.fn()} onCancel={vi.fn()} danger={{ label: 'Archive', onClick: archive }} />,
    );
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => [b.textContent, b.className])).toEqual([
      ['Save', 'btn primary'],
      ['Cancel', 'btn'],
      ['Archive', 'btn danger'],
    ]);
    await user.click(buttons[2]);
    expect(archive).toHaveBeenCalledTimes(1);
    rerender(<DialogButtons canSave onSave={vi.fn()} onCancel={vi.fn()} saveLabel="Save day" />);
    expect(screen.queryByRole('button', { name: 'Archive' })).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Save day', 'Cancel']);
  });
});

describe('fields', () => {
  function Form() {
    const [form, setForm] = useState({ name: '', rate: '0', state: '', notes: '' });
    const bind = (field: keyof typeof form) => ({
      value: form[field],
      onChange: (v: string) => setForm({ ...form, [field]: v }),
    });
    return (
      <FormGrid>
        <InputField label="Name *" {...bind('name')} />
        <InputField label="Rate" type="number" min={0} step={25} hint="per day" {...bind('rate')} />
        <SelectField
          label="State"
          options={[
            { value: '', label: '—' },
            { value: 'TX', label: 'TX' },
          ]}
          {...bind('state')}
        />
        <TextAreaField label="Notes" {...bind('notes')} />
        <output>{JSON.stringify(form)}</output>
      </FormGrid>
    );
  }

  it('are found by their labels and hand their text to the form', async () => {
    const { user, container } = renderPage(<Form />);
    await user.type(screen.getByLabelText('Name *'), 'A1 ');
    await user.clear(screen.getByLabelText('Rate'));
    await user.type(screen.getByLabelText('Rate'), '62.5');
    await user.selectOptions(screen.getByLabelText('State'), 'TX');
    await user.type(screen.getByLabelText('Notes'), 'two{Enter}lines');
    expect(JSON.parse(screen.getByRole('status').textContent!)).toEqual({
      name: 'A1 ',
      rate: '62.5',
      state: 'TX',
      notes: 'two\nlines',
    });
    expect(screen.getByLabelText('Rate')).toHaveAttribute('step', '25');
    expect(screen.getByText('per day')).toHaveClass('suffix');
    expect(screen.getByLabelText('Notes').closest('.field')).toHaveStyle({ gridColumn: '1 / -1' });
    expect(container.querySelectorAll('.form-grid > .field')).toHaveLength(4);
  });

  it('lay out in the stylesheet columns, wider ones, or a fixed number', () => {
    const grid = (props: { minColumn?: number; columns?: number }) =>
      renderPage(<FormGrid {...props}>x</FormGrid>).container.firstElementChild!.getAttribute('style');
    expect(grid({})).toBeNull();
    expect(grid({ minColumn: 340 })).toBe('grid-template-columns: repeat(auto-fill, minmax(340px, 1fr));');
    expect(grid({ columns: 2 })).toBe('grid-template-columns: repeat(2, minmax(0, 1fr));');
  });

  it.each([
    ['', 0],
    ['  ', 0],
    ['12.5', 12.5],
    [' 12.5 ', 12.5],
    ['.5', 0.5],
    ['5.', 5],
    ['-3', -3],
    ['007', 7],
    // Not numbers: the field shows its hint and its form refuses to store it.
    ['abc', NaN],
    ['1,200', NaN],
    ['1.200,50', NaN],
    ['12..5', NaN],
    ['1 200', NaN],
    ['.', NaN],
    ['-', NaN],
    ['+3', NaN],
    ['1e3', NaN],
    ['0x10', NaN],
    ['Infinity', NaN],
    ['9'.repeat(400), NaN],
  ])('the number of %j is %d', (text, n) => {
    expect(numberOf(text)).toBe(n);
    expect(readableNumber(text)).toBe(!Number.isNaN(n));
  });

  it('a number field keeps any text typed and marks one that is not a number with the hint', async () => {
    function Amount() {
      const [text, setText] = useState('');
      return (
        <FormGrid>
          <NumberField label="Amount" hint="in dollars" value={text} onChange={setText} />
          <output>{JSON.stringify(text)}</output>
        </FormGrid>
      );
    }
    const { user } = renderPage(<Amount />);
    const amount = screen.getByLabelText('Amount');
    // A text input: a number input would hide "1,200" from the page as an empty value.
    expect(amount).toHaveAttribute('type', 'text');
    expect(amount).toHaveAttribute('inputmode', 'decimal');
    for (const text of ['1,200', '12..5', 'abc', '12', '', ' 7.5 ']) {
      await user.clear(amount);
      if (text !== '') await user.type(amount, text);
      expect(screen.getByRole('status')).toHaveTextContent(JSON.stringify(text));
      const unreadable = !readableNumber(text);
      expect(amount).toHaveValue(text);
      expect(screen.queryByText(NUMBER_HINT) !== null).toBe(unreadable);
      if (unreadable) {
        expect(amount).toHaveAttribute('aria-invalid', 'true');
        expect(amount).toHaveAccessibleDescription(NUMBER_HINT);
      } else {
        expect(amount).not.toHaveAttribute('aria-invalid');
      }
      expect(screen.getByText('in dollars')).toHaveClass('suffix');
    }
  });

  it('reads a chosen file whole as a data URL of its own type', async () => {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    expect(await readDataUrl(new File([bytes], 'logo.png', { type: 'image/png' }))).toBe(
      `data:image/png;base64,${Buffer.from(bytes).toString('base64')}`,
    );
  });
});

describe('Table', () => {
  interface Row {
    id: number;
    name: string;
    amount: number;
  }
  const columns: Column<Row>[] = [
    { title: 'Name', cell: (r) => <strong>{r.name}</strong> },
    moneyColumn('Amount', (r) => r.amount),
    moneyColumn('Faint', (r) => r.amount / 2, 'num muted'),
  ];
  const rows: Row[] = [
    { id: 1, name: 'Zed', amount: 1234.5 },
    { id: 2, name: 'Amy', amount: 0 },
  ];

  it('draws the columns with their classes and the rows in the given order', () => {
    renderPage(<Table columns={columns} rows={rows} rowKey={(r) => r.id} empty="Nothing." />);
    const headings = screen.getAllByRole('columnheader');
    expect(headings.map((h) => [h.textContent, h.className])).toEqual([
      ['Name', ''],
      ['Amount', 'num'],
      ['Faint', 'num muted'],
    ]);
    const body = screen.getAllByRole('row').slice(1);
    expect(
      body.map((r) =>
        within(r)
          .getAllByRole('cell')
          .map((c) => c.textContent),
      ),
    ).toEqual([
      ['Zed', '$1,234.50', '$617.25'],
      ['Amy', '$0.00', '$0.00'],
    ]);
    expect(body[0]).not.toHaveClass('clickable');
    expect(body[0]).not.toHaveAttribute('tabindex');
  });

  it('opens a row on a click, Enter or Space', async () => {
    const opened = vi.fn();
    const { user } = renderPage(
      <Table columns={columns} rows={rows} rowKey={(r) => r.id} onRowClick={opened} empty="Nothing." />,
    );
    const amy = screen.getByRole('row', { name: /Amy/ });
    expect(amy).toHaveClass('clickable');
    await user.click(within(amy).getByText('$0.00', { selector: 'td:nth-child(2)' }));
    screen.getByRole('row', { name: /Zed/ }).focus();
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    expect(opened.mock.calls.map(([r]) => r.name)).toEqual(['Amy', 'Zed', 'Zed']);
  });

  it('draws no heading row when headless', () => {
    renderPage(<Table columns={columns} rows={rows} rowKey={(r) => r.id} empty="Nothing." headless />);
    expect(screen.queryAllByRole('columnheader')).toEqual([]);
    expect(tableRows()).toEqual([
      ['Zed', '$1,234.50', '$617.25'],
      ['Amy', '$0.00', '$0.00'],
    ]);
  });

  it('draws a long list a slice at a time: its first rows with the page, then every row in order, each one opening', async () => {
    const many = Array.from({ length: FIRST_ROWS + ROWS_PER_FRAME + 7 }, (_, i) => ({
      id: i + 1,
      name: `Row ${i + 1}`,
      amount: i,
    }));
    const opened = vi.fn();
    const names = () => [...document.querySelectorAll('tbody tr')].map((r) => r.firstElementChild?.textContent);
    const { rerender, user } = renderPage(
      <Table columns={columns} rows={many} rowKey={(r) => r.id} onRowClick={opened} empty="Nothing." />,
    );
    expect(names()).toEqual(many.slice(0, FIRST_ROWS).map((r) => r.name));
    await waitFor(() => expect(names()).toHaveLength(many.length));
    expect(names()).toEqual(many.map((r) => r.name));
    const last = [...document.querySelectorAll<HTMLElement>('tbody tr')].at(-1)!;
    expect(last).toHaveClass('clickable');
    last.focus();
    await user.keyboard('{Enter}');
    expect(opened).toHaveBeenCalledWith(many.at(-1));
    // A reload after a delete keeps every row drawn, so the place the user scrolled to stays.
    const fewer = many.filter((r) => r.id !== 3);
    rerender(<Table columns={columns} rows={fewer} rowKey={(r) => r.id} onRowClick={opened} empty="Nothing." />);
    expect(names()).toEqual(fewer.map((r) => r.name));
  });

  it('shows only the empty message without rows', () => {
    const { container } = renderPage(<Table columns={columns} rows={[]} rowKey={(r) => r.id} empty="No rows yet." />);
    expect(screen.queryByRole('table')).toBeNull();
    expect(container.innerHTML).toBe('<div class="empty">No rows yet.</div>');
  });
});

describe('Stat', () => {
  it('is a tile named by its label, the figure in its colour, the hint only when given', () => {
    renderPage(
      <StatGrid>
        <Stat label="Collected" value="$10.00" tone="green" hint="in your pocket" />
        <Stat label="Total" value="$0.00" />
      </StatGrid>,
    );
    const collected = screen.getByRole('group', { name: 'Collected' });
    expect(collected.parentElement).toHaveClass('stat-grid');
    expect(collected).toHaveClass('stat');
    expect([...collected.children].map((c) => [c.className, c.textContent])).toEqual([
      ['label', 'Collected'],
      ['value green', '$10.00'],
      ['hint', 'in your pocket'],
    ]);
    expect([...screen.getByRole('group', { name: 'Total' }).children].map((c) => c.className)).toEqual([
      'label',
      'value',
    ]);
  });

  it('wraps four tiles in pairs when asked', () => {
    const { container } = renderPage(<StatGrid pairs>x</StatGrid>);
    expect(container.firstElementChild).toHaveClass('stat-grid', 'pairs');
  });
});

describe('TotalsTable', () => {
  it('lists the subtotals, then the total in bold in the accent colour', () => {
    renderPage(
      <TotalsTable
        rows={[
          ['Labor', 1827.5],
          ['Expenses', 0.1],
        ]}
        total={['Grand total', 1827.6]}
      />,
    );
    const rows = screen.getAllByRole('row').map((r) =>
      within(r)
        .getAllByRole('cell')
        .map((c) => c.textContent),
    );
    expect(rows).toEqual([
      ['Labor', '$1,827.50'],
      ['Expenses', '$0.10'],
      ['Grand total', '$1,827.60'],
    ]);
    expect(screen.getByText('Grand total').tagName).toBe('STRONG');
    expect(screen.getByText('$1,827.60')).toHaveStyle({ fontWeight: '700', color: 'var(--accent)', fontSize: '16px' });
  });

  it('takes labels with markup, and a note after the total that is not bold', () => {
    renderPage(
      <TotalsTable
        rows={[[<em key="e">Net</em>, 1]]}
        total={['Total', 1]}
        totalNote={<span className="faint"> (~2%)</span>}
      />,
    );
    expect(screen.getByText('Net').tagName).toBe('EM');
    expect(screen.getByText('(~2%)')).toHaveClass('faint');
    expect(screen.getByText('(~2%)').closest('strong')).toBeNull();
    expect(screen.getByText('(~2%)').closest('td')).toHaveTextContent('Total (~2%)');
  });
});

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    [
      'a host rejection (bare text)',
      'error returned from database: (code: 19) NOT NULL constraint failed',
      'error returned from database: (code: 19) NOT NULL constraint failed',
    ],
    ["the interface's own Error", new TypeError('The file could not be read.'), 'The file could not be read.'],
    ['an Error without a message', new RangeError(), 'RangeError'],
    ['a hosted-service error object', { message: 'JWT expired', code: 'PGRST301' }, 'JWT expired'],
    ['an empty text', '', 'Unknown error'],
    ['nothing', undefined, 'Unknown error'],
    ['null', null, 'Unknown error'],
    ['an object without a message', { code: 1 }, 'Unknown error'],
    ['a number', 42, '42'],
  ])('%s', (_case, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});

describe('usePageData', () => {
  /** Reads whose answers the test gives, one pair per load. */
  function scriptedReads() {
    const loads: { names: ReturnType<typeof deferred<string[]>>; total: ReturnType<typeof deferred<number>> }[] = [];
    const next = () => {
      loads.push({ names: deferred<string[]>(), total: deferred<number>() });
      return loads.at(-1)!;
    };
    let current: ReturnType<typeof next> | null = null;
    return {
      loads,
      reads: {
        names: () => {
          current = next();
          return current.names.promise;
        },
        total: () => current!.total.promise,
      },
    };
  }

  const seen: unknown[] = [];
  type ScriptedReads = ReturnType<typeof scriptedReads>['reads'];
  function Page({
    reads,
    onLoad,
    change,
    first,
  }: {
    reads: ScriptedReads;
    onLoad?: () => void;
    change?: () => Promise<string>;
    first?: StartedLoad<ScriptedReads>;
  }) {
    const { data, write, busy } = usePageData(reads, onLoad, first);
    seen.push(data);
    const [done, setDone] = useState('');
    return (
      <>
        <p>{data ? `${data.names.join(',')} / ${data.total}` : 'nothing yet'}</p>
        <button disabled={busy} onClick={() => void write(change!, { done: setDone })}>
          Save
        </button>
        <span>done: {done}</span>
      </>
    );
  }

  it('starts the reads of a load together and applies their answers at once', async () => {
    seen.length = 0;
    const { loads, reads } = scriptedReads();
    renderPage(<Page reads={reads} />);
    await waitFor(() => expect(loads).toHaveLength(1));
    const [load] = loads;
    await act(async () => load.total.resolve(3));
    expect(screen.getByText('nothing yet')).toBeInTheDocument();
    await act(async () => load.names.resolve(['Amy', 'Zed']));
    expect(screen.getByText('Amy,Zed / 3')).toBeInTheDocument();
    expect(seen.filter((d) => d !== null)).toEqual(
      seen.filter((d) => d !== null).map(() => ({ names: ['Amy', 'Zed'], total: 3 })),
    );
  });

  it('awaits a write, then loads again, then calls done; busy meanwhile', async () => {
    const { loads, reads } = scriptedReads();
    const change = deferred<string>();
    const onLoad = vi.fn();
    const { user } = renderPage(<Page reads={reads} onLoad={onLoad} change={() => change.promise} />);
    await waitFor(() => expect(loads).toHaveLength(1));
    await act(async () => {
      loads[0].names.resolve(['Amy']);
      loads[0].total.resolve(1);
    });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
    expect(loads).toHaveLength(1);
    await act(async () => change.resolve('stored'));
    expect(loads).toHaveLength(2);
    expect(screen.getByText('done:')).toBeInTheDocument();
    await act(async () => {
      loads[1].names.resolve(['Amy', 'Bob']);
      loads[1].total.resolve(2);
    });
    expect(screen.getByText('Amy,Bob / 2')).toBeInTheDocument();
    expect(screen.getByText('done: stored')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Save' })).toBeEnabled();
    expect(onLoad.mock.calls.map(([d]) => d)).toEqual([
      { names: ['Amy'], total: 1 },
      { names: ['Amy', 'Bob'], total: 2 },
    ]);
  });

  it('a failed write loads nothing and calls no done; the failure goes to the console', async () => {
    const { loads, reads } = scriptedReads();
    const { user } = renderPage(<Page reads={reads} change={() => Promise.reject('database is locked')} />);
    await waitFor(() => expect(loads).toHaveLength(1));
    await act(async () => {
      loads[0].names.resolve(['Amy']);
      loads[0].total.resolve(1);
    });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Save' })).toBeEnabled());
    expect(loads).toHaveLength(1);
    expect(screen.getByText('done:')).toBeInTheDocument();
    expect(takeConsoleErrors()).toEqual([expect.stringMatching(/^Saving failed: database is locked/)]);
  });

  it('drops the answers of a load overtaken by a newer one, and of any after the page has gone', async () => {
    const { loads, reads } = scriptedReads();
    const onLoad = vi.fn();
    const { user, unmount } = renderPage(<Page reads={reads} onLoad={onLoad} change={async () => 'x'} />);
    await waitFor(() => expect(loads).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(loads).toHaveLength(2));
    await act(async () => {
      loads[1].names.resolve(['new']);
      loads[1].total.resolve(2);
    });
    await act(async () => {
      loads[0].names.resolve(['old']);
      loads[0].total.resolve(1);
    });
    expect(screen.getByText('new / 2')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(loads).toHaveLength(3));
    unmount();
    await act(async () => {
      loads[2].names.resolve(['late']);
      loads[2].total.resolve(3);
    });
    expect(onLoad.mock.calls.map(([d]) => d.names)).toEqual([['new']]);
  });

  describe('with its first load started ahead', () => {
    it('opens with the answers already there, reads nothing more, and loads afresh after a write', async () => {
      seen.length = 0;
      const { loads, reads } = scriptedReads();
      const first = startLoad(reads);
      loads[0].names.resolve(['Amy']);
      loads[0].total.resolve(1);
      await first.answers;
      const onLoad = vi.fn();
      const { user } = renderPage(<Page reads={reads} onLoad={onLoad} first={first} change={async () => 'x'} />);
      expect(seen[0]).toEqual({ names: ['Amy'], total: 1 });
      expect(screen.getByText('Amy / 1')).toBeInTheDocument();
      expect(loads).toHaveLength(1);
      expect(onLoad.mock.calls.map(([d]) => d)).toEqual([{ names: ['Amy'], total: 1 }]);
      await user.click(screen.getByRole('button', { name: 'Save' }));
      await waitFor(() => expect(loads).toHaveLength(2));
    });

    it('takes the answers when they come, without reading again', async () => {
      seen.length = 0;
      const { loads, reads } = scriptedReads();
      const first = startLoad(reads);
      renderPage(<Page reads={reads} first={first} />);
      expect(screen.getByText('nothing yet')).toBeInTheDocument();
      await act(async () => {
        loads[0].names.resolve(['Amy', 'Zed']);
        loads[0].total.resolve(2);
      });
      expect(screen.getByText('Amy,Zed / 2')).toBeInTheDocument();
      expect(loads).toHaveLength(1);
    });

    it('reads again when that load failed, as it would have at opening', async () => {
      const { loads, reads } = scriptedReads();
      const first = startLoad(reads);
      loads[0].names.reject(new Error('database is locked'));
      loads[0].total.resolve(1);
      renderPage(<Page reads={reads} first={first} />);
      await waitFor(() => expect(loads).toHaveLength(2));
      await act(async () => {
        loads[1].names.resolve(['Amy']);
        loads[1].total.resolve(1);
      });
      expect(screen.getByText('Amy / 1')).toBeInTheDocument();
    });
  });

  it('a failed load leaves the page as it was and goes to the console', async () => {
    const { loads, reads } = scriptedReads();
    renderPage(<Page reads={reads} />);
    await waitFor(() => expect(loads).toHaveLength(1));
    await act(async () => {
      loads[0].names.reject(new Error('The desktop host is not available.'));
      loads[0].total.resolve(1);
    });
    expect(screen.getByText('nothing yet')).toBeInTheDocument();
    expect(takeConsoleErrors()).toEqual([
      expect.stringMatching(/^Loading the page failed: The desktop host is not available\./),
    ]);
  });
});
