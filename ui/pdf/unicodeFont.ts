// The faces for text that the standard Helvetica cannot show (Łódź, Nguyễn, Ελένη, Дмитрий), cut down
// to Latin, Greek and Cyrillic (fonts/make_fonts.py): Larkspan Sans, which is Liberation Sans with
// Helvetica's widths and look, and DejaVu Sans for the few characters Liberation Sans lacks. Each
// face is a chunk of its own, fetched only when a document needs it, so neither a page nor a
// Latin-only invoice carries them.
import type { jsPDF } from 'jspdf';
import type { Family } from './text';

export type Face = 'normal' | 'bold' | 'italic';

// Each face is a family of its own in the document (used with the style "normal"): jsPDF names
// an embedded font by its family, and a reader then tells them apart.
const FACE_FILES: Record<Family, Record<Face, { family: string; load: () => Promise<{ default: string }> }>> = {
  larkspan: {
    normal: { family: 'LarkspanSans-Regular', load: () => import('./fonts/LarkspanSans-Regular.ttf?inline') },
    bold: { family: 'LarkspanSans-Bold', load: () => import('./fonts/LarkspanSans-Bold.ttf?inline') },
    italic: { family: 'LarkspanSans-Italic', load: () => import('./fonts/LarkspanSans-Italic.ttf?inline') },
  },
  dejavu: {
    normal: { family: 'DejaVuSans', load: () => import('./fonts/DejaVuSans.ttf?inline') },
    bold: { family: 'DejaVuSans-Bold', load: () => import('./fonts/DejaVuSans-Bold.ttf?inline') },
    italic: { family: 'DejaVuSans-Oblique', load: () => import('./fonts/DejaVuSans-Oblique.ttf?inline') },
  },
};

const FACES: Face[] = ['normal', 'bold', 'italic'];

/** The font files as base64, by family and face, for the families loaded. */
export type UnicodeFaces = Partial<Record<Family, Record<Face, string>>>;

const loading = new Map<Family, Promise<Record<Face, string>>>();

/** One family's three files; fetched once, on first use. A failed fetch is tried again next time. */
function loadFamily(family: Family): Promise<Record<Face, string>> {
  let files = loading.get(family);
  if (!files) {
    files = Promise.all(FACES.map((face) => FACE_FILES[family][face].load())).then(
      (modules) => {
        const faces = {} as Record<Face, string>;
        FACES.forEach((face, i) => {
          const url = modules[i].default;
          faces[face] = url.slice(url.indexOf(',') + 1);
        });
        return faces;
      },
      (error: unknown) => {
        loading.delete(family);
        throw error;
      },
    );
    loading.set(family, files);
  }
  return files;
}

/** The faces of the families a document needs (Larkspan Sans, and DejaVu Sans only for what it lacks). */
export async function loadUnicodeFaces(families: readonly Family[] = ['larkspan']): Promise<UnicodeFaces> {
  const faces: UnicodeFaces = {};
  const loaded = await Promise.all(families.map(loadFamily));
  families.forEach((family, i) => (faces[family] = loaded[i]));
  return faces;
}

interface Registration {
  faces: UnicodeFaces;
  registered: Set<string>;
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
 * and answers its family name in the document. Only faces that are used are embedded (and of them
 * only the glyphs drawn).
 */
export function registerUnicodeFace(doc: jsPDF, face: Face, family: Family = 'larkspan'): string {
  const reg = documents.get(doc);
  const files = reg?.faces[family];
  if (!reg || !files) throw new Error(`the ${family} faces were not loaded for this document`);
  const name = FACE_FILES[family][face].family;
  if (reg.registered.has(name)) return name;
  doc.addFileToVFS(name + '.ttf', files[face]);
  doc.addFont(name + '.ttf', name, 'normal', undefined, 'Identity-H');
  reg.registered.add(name);
  return name;
}
