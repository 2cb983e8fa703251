import { useId, type CSSProperties, type ReactNode } from 'react';

export interface CardProps {
  title: string;
  /** A faint line under the title. */
  intro?: ReactNode;
  style?: CSSProperties;
  children: ReactNode;
}

/** One card of the page, named by its title. */
export function Card({ title, intro, style, children }: CardProps) {
  const id = useId();
  return (
    <section className="card" aria-labelledby={id} style={style}>
      <h2 id={id}>{title}</h2>
      {intro !== undefined && (
        <p className="faint" style={{ marginTop: -6, marginBottom: 14, lineHeight: 1.5 }}>
          {intro}
        </p>
      )}
      {children}
    </section>
  );
}
