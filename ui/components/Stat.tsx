import { useId, type ReactNode } from 'react';

/** The stylesheet's figure colours. */
export type StatTone = 'green' | 'amber' | 'blue';

export interface StatProps {
  label: string;
  /** The figure as shown (a money text). */
  value: string;
  tone?: StatTone;
  /** A faint line under the figure. */
  hint?: ReactNode;
}

/** A row of figure tiles. `pairs`: four tiles that wrap two by two in a narrow window, never three and one. */
export function StatGrid({ children, pairs }: { children: ReactNode; pairs?: boolean }) {
  return <div className={pairs ? 'stat-grid pairs' : 'stat-grid'}>{children}</div>;
}

/** One figure tile, named by its label. */
export function Stat({ label, value, tone, hint }: StatProps) {
  const id = useId();
  return (
    <div className="stat" role="group" aria-labelledby={id}>
      <div className="label" id={id}>
        {label}
      </div>
      <div className={tone ? `value ${tone}` : 'value'}>{value}</div>
      {hint !== undefined && <div className="hint">{hint}</div>}
    </div>
  );
}
