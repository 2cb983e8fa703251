// The faces for text that the standard Helvetica cannot show (Łódź, Nguyễn, Ελένη, Дмитрий): DejaVu
// Sans cut down to Latin, Greek and Cyrillic (fonts/make_fonts.py). Each face is a chunk of its own,
// fetched only when a document needs it, so neither a page nor a Latin-only invoice carries them.
import type { jsPDF } from 'jspdf';

export type Face = 'normal' | 'bold' | 'italic';

// Each face is a family of its own in the document (used with the style "normal"): jsPDF names
// an embedded font by its family, and a reader then tells the three apart.
const FACE_FILES: Record<Face, { family: string; load: () => Promise<{ default: string }> }> = {
  normal: { family: 'DejaVuSans', load: () => import('./fonts/DejaVuSans.ttf?inline') },
  bold: { family: 'DejaVuSans-Bold', load: () => import('./fonts/DejaVuSans-Bold.ttf?inline') },
  italic: { family: 'DejaVuSans-Oblique', load: () => import('./fonts/DejaVuSans-Oblique.ttf?inline') },
};

const FACES = Object.keys(FACE_FILES) as Face[];

/** The font files as base64, by face. */
export type UnicodeFaces = Record<Face, string>;

let loading: Promise<UnicodeFaces> | null = null;

/** The three faces' files; fetched once, on first use. A failed fetch is tried again next time. */
export function loadUnicodeFaces(): Promise<UnicodeFaces> {
  loading ??= Promise.all(FACES.map((face) => FACE_FILES[face].load())).then(
    (modules) => {
      const faces = {} as UnicodeFaces;
      FACES.forEach((face, i) => {
        const url = modules[i].default;
        faces[face] = url.slice(url.indexOf(',') + 1);
      });
      return faces;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

interface Registration {
  faces: UnicodeFaces;
  registered: Set<Face>;
}

const documents = new WeakMap<jsPDF, Registration>();

/** Lets a document draw with the Unicode faces; each is added to the document when first used. */
export function attachUnicodeFaces(doc: jsPDF, faces: UnicodeFaces): void {
  documents.set(doc, { faces, registered: new Set() });
}

export function hasUnicodeFaces(doc: jsPDF): boolean {
  return documents.has(doc);
}

/**
 * Adds the face to the document if it is not there yet, so that setFont and the tables can use it,
 * and answers its family. Only faces that are used are embedded (and of them only the glyphs drawn).
 */
export function registerUnicodeFace(doc: jsPDF, face: Face): string {
  const reg = documents.get(doc);
  if (!reg) throw new Error('the Unicode faces were not loaded for this document');
  const family = FACE_FILES[face].family;
  if (reg.registered.has(face)) return family;
  doc.addFileToVFS(family + '.ttf', reg.faces[face]);
  doc.addFont(family + '.ttf', family, 'normal', undefined, 'Identity-H');
  reg.registered.add(face);
  return family;
}
