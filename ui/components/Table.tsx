import type { ReactNode } from 'react';
import { formatMoney } from '../data';

export interface Column<T> {
  title: string;
  /** Classes of the heading and of every cell (`num`, `muted`...). */
  className?: string;
  cell: (row: T) => ReactNode;
}

/** A money column: right-aligned, the amount through `formatMoney`. */
export function moneyColumn<T>(title: string, amount: (row: T) => number, className = 'num'): Column<T> {
  return { title, className, cell: (row) => formatMoney(amount(row)) };
}

export interface TableProps<T> {
  columns: readonly Column<T>[];
  rows: readonly T[];
  rowKey: (row: T) => string | number;
  /** Makes every row `clickable`: the pointer, Enter or Space opens it. */
  onRowClick?: (row: T) => void;
  /** Shown instead of the table while there are no rows. */
  empty: string;
  /** Draws no heading row (a short list whose cells speak for themselves). */
  headless?: boolean;
}

export function Table<T>({ columns, rows, rowKey, onRowClick, empty, headless }: TableProps<T>) {
  if (rows.length === 0) return <EmptyMessage>{empty}</EmptyMessage>;
  return (
    <table>
      {!headless && (
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c.title} className={c.className}>
                {c.title}
              </th>
            ))}
          </tr>
        </thead>
      )}
      <tbody>
        {rows.map((row) => (
          <tr
            key={rowKey(row)}
            className={onRowClick ? 'clickable' : undefined}
            tabIndex={onRowClick ? 0 : undefined}
            onClick={onRowClick && (() => onRowClick(row))}
            onKeyDown={
              onRowClick &&
              ((e) => {
                if (e.key !== 'Enter' && e.key !== ' ') return;
                e.preventDefault();
                onRowClick(row);
              })
            }
          >
            {columns.map((c) => (
              <td key={c.title} className={c.className}>
                {c.cell(row)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

/** The message of an empty list. */
export function EmptyMessage({ children }: { children: ReactNode }) {
  return <div className="empty">{children}</div>;
}
