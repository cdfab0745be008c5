/*
 * The shop's POS catalog read again over the one on the screen. After every sale the till asks
 * for the whole catalog once more, so that stock and prices are current; at 30,000 items parsing
 * its text and comparing it with the one shown held the screen for half a second. Read over the
 * text it came from, the catalog changes only what changed: a product whose text is the same
 * keeps its object (its tile is not drawn again, its codes stay as they were indexed), only the
 * products whose text changed are parsed, and the work stops for a frame every few milliseconds.
 */
import type { CatalogProduct, PosCatalog } from "./catalog-types";

/** Where each product's text lies in the catalog's text: [start, end) of product i at 2i, 2i+1. */
interface Layout {
  /** The index of the products list's "[" and of its "]". */
  open: number;
  close: number;
  bounds: number[];
  /** Where product i's text is that of product i in the catalog it was read over. */
  same: boolean[];
}

interface Source {
  text: string;
  /** Found when the catalog is next read over this one. */
  layout?: Layout | null;
}

// The text each catalog was read from; a catalog let go of lets go of its text.
const sources = new WeakMap<object, Source>();

/** Ends the current piece of work when it has run this long, so that a frame can be drawn. */
const PIECE_MS = 6;

export type Pause = () => Promise<void>;

const nextTask: Pause = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Not the reader's shape: the text is read whole, as the platform parses it. */
class Unusual extends Error {}

const isBlank = (c: string | undefined) => c === " " || c === "\n" || c === "\r" || c === "\t";

function skipBlanks(text: string, at: number): number {
  while (isBlank(text[at])) at++;
  return at;
}

/** The index just past the string whose opening quote is at `at`. */
function stringEnd(text: string, at: number): number {
  let i = at;
  for (;;) {
    i = text.indexOf('"', i + 1);
    if (i < 0) throw new Unusual();
    let escapes = 0;
    while (text.charCodeAt(i - 1 - escapes) === 92 /* \ */) escapes++;
    if (escapes % 2 === 0) return i + 1;
  }
}

/** The index just past the JSON value that starts at `at`; brackets inside strings do not count. */
function valueEnd(text: string, at: number): number {
  if (text[at] === '"') return stringEnd(text, at);
  let i = at;
  if (text[at] !== "{" && text[at] !== "[") {
    // A number, true, false or null: up to the comma, bracket or blank after it.
    while (i < text.length && !",}] \n\r\t".includes(text[i])) i++;
    return i;
  }
  let depth = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"') {
      i = stringEnd(text, i);
      continue;
    }
    if (c === "{" || c === "[") depth++;
    else if ((c === "}" || c === "]") && --depth === 0) return i + 1;
    i++;
  }
  throw new Unusual();
}

/**
 * Finds each product's text in `text`: where it starts with the text of the same product in
 * `guide`, that is compared, not read again. Null when the catalog is not an object holding one
 * list of products, each an object.
 */
async function layoutOf(text: string, guide: Source | null, pause: Pause): Promise<Layout | null> {
  const old = guide?.layout;
  const layout: Layout = { open: -1, close: -1, bounds: [], same: [] };
  let started = performance.now();
  let at = skipBlanks(text, 0);
  if (text[at] !== "{") return null;
  at = skipBlanks(text, at + 1);
  while (text[at] === '"') {
    const keyEnd = stringEnd(text, at);
    const key = JSON.parse(text.slice(at, keyEnd)) as unknown;
    at = skipBlanks(text, keyEnd);
    if (text[at] !== ":") return null;
    at = skipBlanks(text, at + 1);
    if (key !== "products") at = valueEnd(text, at);
    else {
      // The platform keeps the last of two: the reader does not guess.
      if (layout.open >= 0 || text[at] !== "[") return null;
      layout.open = at;
      at = skipBlanks(text, at + 1);
      for (let i = 0; text[at] !== "]"; i++) {
        if (text[at] !== "{") return null;
        const s = old?.bounds[2 * i];
        const e = old?.bounds[2 * i + 1];
        // A whole object's text: where the new text starts with it, that object is the same.
        const same = s !== undefined && e !== undefined && text.startsWith(guide!.text.slice(s, e), at);
        const end = same ? at + (e - s) : valueEnd(text, at);
        layout.bounds.push(at, end);
        layout.same.push(same);
        at = skipBlanks(text, end);
        if (text[at] === ",") {
          at = skipBlanks(text, at + 1);
          if (text[at] !== "{") return null;
        } else if (text[at] !== "]") return null;
        if (performance.now() - started > PIECE_MS) {
          await pause();
          started = performance.now();
        }
      }
      layout.close = at++;
    }
    at = skipBlanks(text, at);
    if (text[at] === ",") at = skipBlanks(text, at + 1);
    else if (text[at] !== "}") return null;
  }
  return text[at] === "}" && layout.open >= 0 ? layout : null;
}

/** The catalog's text without its products' texts: what is left is small. */
const headOf = (text: string, layout: Layout) => text.slice(0, layout.open + 1) + text.slice(layout.close);

function readWhole(text: string): PosCatalog {
  const catalog = JSON.parse(text) as PosCatalog;
  if (catalog !== null && typeof catalog === "object") sources.set(catalog, { text });
  return catalog;
}

/**
 * The catalog in `text`, read over `before` (the catalog shown, or none): products whose text did
 * not change are `before`'s own objects, and `before` itself comes back when nothing changed.
 * Without a `before` read from text it parses the text at once, as the platform does; a text it
 * cannot read in parts it also parses whole, and so throws what the platform throws.
 */
export async function readCatalog(text: string, before: PosCatalog | undefined, pause: Pause = nextTask): Promise<PosCatalog> {
  const guide = before ? sources.get(before) : undefined;
  const shown = before?.products;
  if (!before || !guide || !Array.isArray(shown)) return readWhole(text);
  if (text === guide.text) return before;
  try {
    // Found the first time it is needed: a screen never read again pays nothing for it.
    if (guide.layout === undefined) guide.layout = await layoutOf(guide.text, null, pause);
    const layout = guide.layout && shown.length === guide.layout.same.length ? await layoutOf(text, guide, pause) : null;
    if (!layout) return readWhole(text);
    const head = headOf(text, layout);
    const products: CatalogProduct[] = [];
    let started = performance.now();
    for (let i = 0; i < layout.same.length; i++) {
      products.push(layout.same[i] ? shown[i] : (JSON.parse(text.slice(layout.bounds[2 * i], layout.bounds[2 * i + 1])) as CatalogProduct));
      if (performance.now() - started > PIECE_MS) {
        await pause();
        started = performance.now();
      }
    }
    const unchanged = products.length === shown.length && layout.same.every(Boolean) && head === headOf(guide.text, guide.layout!);
    // Blanks between the products may differ: the catalog shown stays.
    const next = unchanged ? before : { ...(JSON.parse(head) as PosCatalog), products };
    sources.set(next, { text, layout });
    return next;
  } catch (e) {
    if (e instanceof Unusual) return readWhole(text);
    throw e;
  }
}
