import type { CSSProperties } from 'react';

/** The product's name, its second half in the accent colour. */
export function Logo({ style }: { style?: CSSProperties }) {
  return (
    <div className="logo" style={style}>
      Lark<span>span</span>
    </div>
  );
}
