import type { ReactNode } from 'react';

export interface PageProps {
  /** The page's title: a text, or a text with its badge. */
  title: ReactNode;
  subtitle?: ReactNode;
  /** The page's main button, at the right of the title. */
  action?: ReactNode;
  /** The cards (and any dialog) below the header. */
  children?: ReactNode;
}

/** One page of the main area: its header, then its cards, in one element. */
export function Page({ title, subtitle, action, children }: PageProps) {
  return (
    <div>
      <div className="page-header">
        <div>
          <h1>{title}</h1>
          {subtitle !== undefined && <p className="page-sub">{subtitle}</p>}
        </div>
        {action}
      </div>
      {children}
    </div>
  );
}
