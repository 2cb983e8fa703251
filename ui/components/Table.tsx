import { memo, useEffect, useState, type ReactNode } from 'react';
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

// A long list would cost its page the layout of every row before anything is shown (thousands of
// shows or invoices take seconds): the first rows, more than a tall window holds, are drawn with the
// page, and the rest follow a slice each frame until every row is there.
export const FIRST_ROWS = 40;
export const ROWS_PER_FRAME = 200;

function nextFrame(then: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(then, 16);
    return () => clearTimeout(timer);
  }
  // After the frame has been drawn, not before it, so that each frame lays out one slice.
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(then, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

export function Table<T>({ columns, rows, rowKey, onRowClick, empty, headless }: TableProps<T>) {
  // Only grows: a reload after a write keeps every row that was drawn, and the place scrolled to.
  const [drawn, setDrawn] = useState(FIRST_ROWS);
  const more = drawn < rows.length;
  useEffect(() => (more ? nextFrame(() => setDrawn((n) => n + ROWS_PER_FRAME)) : undefined), [more, drawn]);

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
        {(more ? rows.slice(0, drawn) : rows).map((row) => (
          <Row key={rowKey(row)} row={row} columns={columns} onRowClick={onRowClick} />
        ))}
      </tbody>
    </table>
  );
}

interface RowProps<T> {
  row: T;
  columns: readonly Column<T>[];
  onRowClick?: (row: T) => void;
}

// Drawn again only when its record or the table's columns change, not when more rows arrive.
const Row = memo(function Row<T>({ row, columns, onRowClick }: RowProps<T>) {
  return (
    <tr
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
  );
}) as <T>(props: RowProps<T>) => ReactNode;

/** The message of an empty list. */
export function EmptyMessage({ children }: { children: ReactNode }) {
  return <div className="empty">{children}</div>;
}
