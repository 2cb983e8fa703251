// Reads a produced PDF back with pdf.js: every text run with its baseline, font, size, colour and
// opacity; filled and stroked shapes with their bounds and colours; images; link annotations.
// Positions are converted to the renderer's frame: points from the top-left corner, y downward.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';

export type Color = [number, number, number];

export interface TextRun {
  page: number;
  str: string;
  x: number;
  /** Baseline, from the top of the page. */
  y: number;
  /** Rendered width in points. */
  width: number;
  font: string;
  size: number;
  color: Color;
  opacity: number;
  /** Rotation in degrees, counter-clockwise. */
  angle: number;
}

export interface Shape {
  page: number;
  paint: 'fill' | 'stroke' | 'fillStroke';
  left: number;
  top: number;
  right: number;
  bottom: number;
  fill: Color;
  stroke: Color;
  lineWidth: number;
}

export interface PlacedImage {
  page: number;
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface LinkArea {
  page: number;
  url: string;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface PdfContent {
  pages: number;
  pageSize: { width: number; height: number };
  texts: TextRun[];
  shapes: Shape[];
  images: PlacedImage[];
  links: LinkArea[];
}

type Matrix = [number, number, number, number, number, number];
const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

function multiply(m: Matrix, n: Matrix): Matrix {
  // m applied first, then n (PDF's row-vector convention).
  return [
    m[0] * n[0] + m[1] * n[2],
    m[0] * n[1] + m[1] * n[3],
    m[2] * n[0] + m[3] * n[2],
    m[2] * n[1] + m[3] * n[3],
    m[4] * n[0] + m[5] * n[2] + n[4],
    m[4] * n[1] + m[5] * n[3] + n[5],
  ];
}

function apply(m: Matrix, x: number, y: number): [number, number] {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
}

function parseColor(args: unknown[]): Color {
  const [first] = args;
  if (typeof first === 'string' && /^#[0-9a-f]{6}$/i.test(first)) {
    const n = parseInt(first.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  const nums = args.map(Number);
  if (nums.length === 1) return [nums[0] * 255, nums[0] * 255, nums[0] * 255].map(Math.round) as Color;
  return nums.slice(0, 3).map((v) => Math.round(v * 255)) as Color;
}

const OPS = pdfjs.OPS as Record<string, number>;
// From the file's own path: in a DOM test the global URL is the DOM's, which resolves against the page.
const standardFontDataUrl =
  resolve(dirname(fileURLToPath(import.meta.url)), '../../node_modules/pdfjs-dist/standard_fonts') + '/';

interface Glyph {
  unicode?: string;
  width?: number;
}

export async function readPdf(bytes: Uint8Array | ArrayBuffer): Promise<PdfContent> {
  const data = bytes instanceof Uint8Array ? new Uint8Array(bytes) : new Uint8Array(bytes);
  const pdf = await pdfjs.getDocument({ data, standardFontDataUrl, verbosity: 0 }).promise;
  const out: PdfContent = {
    pages: pdf.numPages,
    pageSize: { width: 0, height: 0 },
    texts: [],
    shapes: [],
    images: [],
    links: [],
  };
  try {
    for (let p = 1; p <= pdf.numPages; p++) {
      const page = await pdf.getPage(p);
      const [, , width, height] = page.view;
      out.pageSize = { width, height };
      const ops = await page.getOperatorList();

      interface State {
        fill: Color;
        stroke: Color;
        lineWidth: number;
        ctm: Matrix;
        alpha: number;
      }
      let gs: State = { fill: [0, 0, 0], stroke: [0, 0, 0], lineWidth: 1, ctm: IDENTITY, alpha: 1 };
      const stack: State[] = [];
      let fontName = '';
      let fontSize = 0;
      let tm: Matrix = IDENTITY;
      let lm: Matrix = IDENTITY;
      let leading = 0;
      const fontLabel = (loaded: string) => {
        try {
          return (page.commonObjs.get(loaded) as { name?: string }).name ?? loaded;
        } catch {
          return loaded;
        }
      };

      for (let i = 0; i < ops.fnArray.length; i++) {
        const fn = ops.fnArray[i];
        const args = (ops.argsArray[i] ?? []) as unknown[];
        if (fn === OPS.save) stack.push({ ...gs });
        else if (fn === OPS.restore) gs = stack.pop() ?? gs;
        else if (fn === OPS.transform) gs.ctm = multiply(args.map(Number) as Matrix, gs.ctm);
        else if (fn === OPS.setFillRGBColor || fn === OPS.setFillGray) gs.fill = parseColor(args);
        else if (fn === OPS.setStrokeRGBColor || fn === OPS.setStrokeGray) gs.stroke = parseColor(args);
        else if (fn === OPS.setLineWidth) gs.lineWidth = Number(args[0]);
        else if (fn === OPS.setGState) {
          for (const [key, value] of args[0] as Array<[string, unknown]>) if (key === 'ca') gs.alpha = Number(value);
        } else if (fn === OPS.beginText) {
          tm = IDENTITY;
          lm = IDENTITY;
        } else if (fn === OPS.setFont) {
          fontName = String(args[0]);
          fontSize = Number(args[1]);
        } else if (fn === OPS.setLeading) {
          leading = Number(args[0]);
        } else if (fn === OPS.nextLine) {
          // A wrapped table cell's next line: one leading down.
          lm = multiply([1, 0, 0, 1, 0, -leading], lm);
          tm = lm;
        } else if (fn === OPS.moveText) {
          lm = multiply([1, 0, 0, 1, Number(args[0]), Number(args[1])], lm);
          tm = lm;
        } else if (fn === OPS.setTextMatrix) {
          const m = args[0] as ArrayLike<number>;
          lm = [m[0], m[1], m[2], m[3], m[4], m[5]];
          tm = lm;
        } else if (fn === OPS.showText || fn === OPS.showSpacedText) {
          const glyphs = (args[0] as Array<Glyph | number>).filter(
            (g): g is Glyph => typeof g === 'object' && g !== null,
          );
          const str = glyphs.map((g) => g.unicode ?? '').join('');
          const advance = (glyphs.reduce((s, g) => s + (g.width ?? 0), 0) * fontSize) / 1000;
          const m = multiply(tm, gs.ctm);
          const scale = Math.hypot(m[0], m[1]);
          out.texts.push({
            page: p,
            str,
            x: m[4],
            y: height - m[5],
            width: advance * scale,
            font: fontLabel(fontName),
            size: fontSize * scale,
            color: gs.fill,
            opacity: gs.alpha,
            angle: Math.round(((Math.atan2(m[1], m[0]) * 180) / Math.PI) * 1000) / 1000,
          });
        } else if (fn === OPS.constructPath) {
          const paintOp = Number(args[0]);
          const box = args[2] as ArrayLike<number> | null;
          const paint =
            paintOp === OPS.fill || paintOp === OPS.eoFill
              ? 'fill'
              : paintOp === OPS.stroke || paintOp === OPS.closeStroke
                ? 'stroke'
                : paintOp === OPS.fillStroke || paintOp === OPS.eoFillStroke || paintOp === OPS.closeFillStroke
                  ? 'fillStroke'
                  : null;
          if (paint && box) {
            const [x0, y0] = apply(gs.ctm, box[0], box[1]);
            const [x1, y1] = apply(gs.ctm, box[2], box[3]);
            out.shapes.push({
              page: p,
              paint,
              left: Math.min(x0, x1),
              right: Math.max(x0, x1),
              top: height - Math.max(y0, y1),
              bottom: height - Math.min(y0, y1),
              fill: gs.fill,
              stroke: gs.stroke,
              lineWidth: gs.lineWidth,
            });
          }
        } else if (fn === OPS.paintImageXObject || fn === OPS.paintInlineImageXObject) {
          const m = gs.ctm;
          out.images.push({ page: p, left: m[4], top: height - (m[5] + m[3]), width: m[0], height: m[3] });
        }
      }

      for (const a of (await page.getAnnotations()) as Array<{ subtype: string; url?: string; rect: number[] }>) {
        if (a.subtype !== 'Link' || !a.url) continue;
        out.links.push({
          page: p,
          url: a.url,
          left: a.rect[0],
          right: a.rect[2],
          top: height - a.rect[3],
          bottom: height - a.rect[1],
        });
      }
    }
  } finally {
    await pdf.destroy();
  }
  return out;
}
