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

// Read by code unit: a character taken as a string is a new string for every letter outside Latin-1.
const isBlank = (c: number) => c === 32 || c === 10 || c === 13 || c === 9;
const QUOTE = 34;
const BACKSLASH = 92;

function skipBlanks(text: string, at: number): number {
  while (isBlank(text.charCodeAt(at))) at++;
  return at;
}

/** The index just past the string whose opening quote is at `at`. */
function stringEnd(text: string, at: number): number {
  let i = at;
  for (;;) {
    i = text.indexOf('"', i + 1);
    if (i < 0) throw new Unusual();
    let escapes = 0;
    while (text.charCodeAt(i - 1 - escapes) === BACKSLASH) escapes++;
    if (escapes % 2 === 0) return i + 1;
  }
}

/** The index just past the JSON value that starts at `at`; brackets inside strings do not count. */
function valueEnd(text: string, at: number): number {
  const first = text[at];
  if (first === '"') return stringEnd(text, at);
  let i = at;
  if (first !== "{" && first !== "[") {
    // A number, true, false or null: up to the comma, bracket or blank after it.
    while (i < text.length && !",}] \n\r\t".includes(text[i])) i++;
    return i;
  }
  let depth = 0;
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      i = stringEnd(text, i);
      continue;
    }
    if (c === 123 /* { */ || c === 91 /* [ */) depth++;
    else if ((c === 125 /* } */ || c === 93 /* ] */) && --depth === 0) return i + 1;
    i++;
  }
  throw new Unusual();
}

/** How much of the old text one comparison takes at most, and at first. */
const RUN_MOST = 256 * 1024;
const RUN_FIRST = 64 * 1024;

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
      // Runs of products are compared whole, as long as they stay the same: after a sale a few
      // products of 30,000 differ, and one comparison of 64 KiB costs what one of a product does.
      // A run that differs is halved until the product that differs is met.
      let run = RUN_FIRST;
      for (let i = 0; text[at] !== "]"; ) {
        if (text[at] !== "{") return null;
        const count = old ? runLength(old, i, run) : 0;
        if (count > 1 && text.startsWith(guide!.text.slice(old!.bounds[2 * i], old!.bounds[2 * (i + count) - 1]), at)) {
          // The same texts, separators included: each product where it was, moved by as much as the run.
          const shift = at - old!.bounds[2 * i];
          for (let k = i; k < i + count; k++) {
            layout.bounds.push(old!.bounds[2 * k] + shift, old!.bounds[2 * k + 1] + shift);
            layout.same.push(true);
          }
          i += count;
          at = layout.bounds[2 * i - 1];
          run = Math.min(RUN_MOST, run * 2);
        } else if (count > 1) {
          run = Math.max(1, run >> 1);
          continue;
        } else {
          const s = old?.bounds[2 * i];
          const e = old?.bounds[2 * i + 1];
          // A whole object's text: where the new text starts with it, that object is the same.
          const same = s !== undefined && e !== undefined && text.startsWith(guide!.text.slice(s, e), at);
          const end = same ? at + (e - s) : valueEnd(text, at);
          layout.bounds.push(at, end);
          layout.same.push(same);
          at = end;
          i++;
          if (!same) run = RUN_FIRST;
        }
        at = skipBlanks(text, at);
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

/** How many of the old layout's products from `from` on fit in `bytes` of its text (at least one, if any is left). */
function runLength(old: Layout, from: number, bytes: number): number {
  const n = old.same.length;
  if (from >= n) return 0;
  const start = old.bounds[2 * from];
  let to = from + 1;
  while (to < n && old.bounds[2 * to + 1] - start <= bytes) to++;
  return to - from;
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
    // The products shown where they stayed, in the new list's length; only the others are parsed.
    const products: CatalogProduct[] = shown.slice(0, layout.same.length);
    let started = performance.now();
    for (let i = 0; i < layout.same.length; i++) {
      if (layout.same[i]) continue;
      products[i] = JSON.parse(text.slice(layout.bounds[2 * i], layout.bounds[2 * i + 1])) as CatalogProduct;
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
