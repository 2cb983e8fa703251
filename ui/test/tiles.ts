// Reading the figure tiles (`Stat`) of a page as a user sees them.
import { screen } from '@testing-library/react';

export interface TileSeen {
  value: string;
  /** The value's colour class, '' for none. */
  tone: string;
  hint: string | null;
}

/** The tile named `label`. */
export function tile(label: string): TileSeen {
  const group = screen.getByRole('group', { name: label });
  const value = group.querySelector('.value')!;
  return {
    value: value.textContent ?? '',
    tone: [...value.classList].filter((c) => c !== 'value').join(' '),
    hint: group.querySelector('.hint')?.textContent ?? null,
  };
}

/** Every tile's label, in order. */
export function tileLabels(): string[] {
  return [...document.querySelectorAll('.stat .label')].map((l) => l.textContent ?? '');
}
