// The invoice editor: the header fields and every line, all sections mixed, as typed. Props only.
import { FormGrid, InputField, NumberInput } from '../components';
import { formatMoney } from '../data';
import { editorTotal, type HeaderForm, type LineForm } from './lineForm';

export interface InvoiceEditorProps {
  header: HeaderForm;
  rows: readonly LineForm[];
  onHeader: (patch: Partial<HeaderForm>) => void;
  onRow: (index: number, patch: Partial<LineForm>) => void;
  onRemove: (index: number) => void;
  onAdd: (section: 'labor' | 'expense') => void;
}

const HEADS: [string, number | undefined, string | undefined][] = [
  ['Day / Description', undefined, undefined],
  ['Role', 80, undefined],
  ['In / Out', 150, undefined],
  ['Hrs', 70, 'num'],
  ['Billing', undefined, undefined],
  ['Amount', 100, 'num'],
];

export function InvoiceEditor({ header, rows, onHeader, onRow, onRemove, onAdd }: InvoiceEditorProps) {
  const cellInput = (index: number, field: keyof LineForm, label: string) => (
    <input
      className="cell-input"
      aria-label={label}
      type="text"
      value={rows[index][field]}
      onChange={(e) => onRow(index, { [field]: e.target.value })}
    />
  );
  const numberCell = (index: number, field: 'hours' | 'amount', label: string) => (
    <NumberInput
      className="cell-input num"
      aria-label={label}
      value={rows[index][field]}
      onChange={(text) => onRow(index, { [field]: text })}
    />
  );
  const total = editorTotal(rows);
  return (
    <div className="card">
      <h2>Edit invoice</h2>
      <FormGrid>
        <InputField
          label="Invoice #"
          value={header.invoice_number}
          onChange={(invoice_number) => onHeader({ invoice_number })}
        />
        <InputField
          label="Issue date"
          type="date"
          value={header.issue_date}
          onChange={(issue_date) => onHeader({ issue_date })}
        />
        <InputField
          label="Due date"
          type="date"
          value={header.due_date}
          onChange={(due_date) => onHeader({ due_date })}
        />
        <InputField label="Notes / Re:" value={header.notes} onChange={(notes) => onHeader({ notes })} />
        <InputField
          label="PO # (if the client requires one)"
          placeholder="e.g. PO-48213"
          value={header.po_number}
          onChange={(po_number) => onHeader({ po_number })}
        />
      </FormGrid>
      <div className="line-editor" style={{ marginTop: 16 }}>
        <table>
          <thead>
            <tr>
              {HEADS.map(([title, width, className]) => (
                <th key={title} className={className} style={width ? { width } : undefined}>
                  {title}
                </th>
              ))}
              <th style={{ width: 40 }} />
            </tr>
          </thead>
          <tbody>
            {rows.map((_, i) => (
              <tr key={i}>
                <td>{cellInput(i, 'description', 'Day / Description')}</td>
                <td>{cellInput(i, 'role_name', 'Role')}</td>
                <td>{cellInput(i, 'time_range', 'In / Out')}</td>
                <td>{numberCell(i, 'hours', 'Hrs')}</td>
                <td>{cellInput(i, 'detail', 'Billing')}</td>
                <td>{numberCell(i, 'amount', 'Amount')}</td>
                <td>
                  <button type="button" className="btn small danger" title="Remove line" onClick={() => onRemove(i)}>
                    ✕
                  </button>
                </td>
              </tr>
            ))}
            <tr>
              <td colSpan={5} className="right">
                <strong>New grand total</strong>
              </td>
              <td className="num" style={{ fontWeight: 700, color: 'var(--accent)', fontSize: 16 }}>
                {total === null ? '—' : formatMoney(total)}
              </td>
              <td />
            </tr>
          </tbody>
        </table>
      </div>
      <div className="btn-row">
        <button type="button" className="btn small" onClick={() => onAdd('labor')}>
          + Add labor line
        </button>
        <button type="button" className="btn small" onClick={() => onAdd('expense')}>
          + Add expense line
        </button>
      </div>
    </div>
  );
}
