import type { ReactNode } from 'react';
import { formatMoney } from '../data';

export interface TotalsTableProps {
  /** Label and amount of each subtotal, in order. */
  rows: readonly (readonly [ReactNode, number])[];
  /** The last row, in bold with its amount in the accent colour. */
  total: readonly [string, number];
  /** Said after the total's label, not in bold. */
  totalNote?: ReactNode;
}

/** A card's column of subtotals ending in the grand total. */
export function TotalsTable({ rows, total: [totalLabel, totalAmount], totalNote }: TotalsTableProps) {
  return (
    <table>
      <tbody>
        {rows.map(([label, amount], i) => (
          <tr key={i}>
            <td>{label}</td>
            <td className="num">{formatMoney(amount)}</td>
          </tr>
        ))}
        <tr>
          <td>
            <strong>{totalLabel}</strong>
            {totalNote}
          </td>
          <td className="num" style={{ fontWeight: 700, color: 'var(--accent)', fontSize: 16 }}>
            {formatMoney(totalAmount)}
          </td>
        </tr>
      </tbody>
    </table>
  );
}
