import { Dialog, DialogButtons, Field, FormGrid, InputField, NumberField, SelectField } from '../components';
import type { ExpenseCategory } from '../data';
import { canSaveExpense, expenseCategoryLabels, type ExpenseForm } from './expenseForm';

const CATEGORY_OPTIONS = Object.entries(expenseCategoryLabels).map(([value, label]) => ({ value, label }));

const NOTE_PLACEHOLDERS: Partial<Record<ExpenseCategory, string>> = {
  flight: 'DL1234 ORD → LAX',
  misc: 'What was this for?',
};

export interface ExpenseDialogProps {
  /** Editing a stored expense (else adding one). */
  editing: boolean;
  form: ExpenseForm;
  /** A save or delete is under way, or a chosen receipt is still being read. */
  busy: boolean;
  onChange: (patch: Partial<ExpenseForm>) => void;
  /** The receipt file chosen. */
  onReceiptFile: (file: File) => void;
  onSave: () => void;
  onCancel: () => void;
  onDelete: () => void;
}

export function ExpenseDialog({
  editing,
  form,
  busy,
  onChange,
  onReceiptFile,
  onSave,
  onCancel,
  onDelete,
}: ExpenseDialogProps) {
  return (
    <Dialog title={editing ? 'Edit expense' : 'Add expense'} onClose={onCancel}>
      <FormGrid>
        <SelectField
          label="Type"
          options={CATEGORY_OPTIONS}
          value={form.category}
          onChange={(category) => onChange({ category: category as ExpenseCategory })}
        />
        <InputField
          label="Date"
          type="date"
          value={form.expense_date}
          onChange={(expense_date) => onChange({ expense_date })}
        />
        <NumberField label="Amount *" value={form.amount} onChange={(amount) => onChange({ amount })} />
        <InputField
          label={form.category === 'misc' ? 'Note *' : 'Note '}
          placeholder={NOTE_PLACEHOLDERS[form.category]}
          value={form.note}
          onChange={(note) => onChange({ note })}
        />
        <Field
          label="Receipt (photo/image)"
          wide
          hint="Image receipts are attached as extra pages when you export the invoice PDF."
        >
          {(id) => (
            <>
              <input
                id={id}
                type="file"
                accept="image/*"
                onChange={(e) => {
                  const file = e.target.files?.[0];
                  // Cleared so that choosing the same file again is a change too.
                  e.target.value = '';
                  if (file) onReceiptFile(file);
                }}
              />
              {form.receipt_data !== '' && (
                <img
                  src={form.receipt_data}
                  alt="receipt"
                  style={{
                    maxHeight: 180,
                    maxWidth: 280,
                    objectFit: 'contain',
                    borderRadius: 8,
                    border: '1px solid var(--border)',
                    marginTop: 8,
                    alignSelf: 'flex-start',
                  }}
                />
              )}
            </>
          )}
        </Field>
      </FormGrid>
      <DialogButtons
        canSave={canSaveExpense(form)}
        busy={busy}
        saveLabel="Save expense"
        onSave={onSave}
        onCancel={onCancel}
        danger={editing ? { label: 'Delete', onClick: onDelete } : undefined}
      />
    </Dialog>
  );
}
