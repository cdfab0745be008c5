/* The page's sources read as text: where they read the dictionaries, and what literal text their markup shows. */
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export const SRC = fileURLToPath(new URL("../../..", import.meta.url));

export interface Source {
  /** Relative to web/src, with forward slashes. */
  file: string;
  text: string;
}

/** Every script of the page except tests and the i18n module itself (the dictionaries and their loader). */
export function pageSources(): Source[] {
  const out: Source[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== "__tests__") walk(path);
      } else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) {
        const file = relative(SRC, path).split("\\").join("/");
        if (!file.startsWith("lib/i18n/")) out.push({ file, text: readFileSync(path, "utf8") });
      }
    }
  };
  walk(SRC);
  return out.sort((a, b) => a.file.localeCompare(b.file));
}

export function lineOf(text: string, index: number): number {
  return text.slice(0, index).split("\n").length;
}

type Tree = { [key: string]: unknown };
const isTable = (v: unknown): v is Tree => typeof v === "object" && v !== null && !Array.isArray(v);

/** Every leaf of a dictionary as its dotted path. */
export function leafPaths(tree: Tree, prefix = ""): string[] {
  return Object.entries(tree).flatMap(([k, v]) => {
    const path = prefix ? `${prefix}.${k}` : k;
    return isTable(v) ? leafPaths(v, path) : [path];
  });
}

/** A read of a whole table (a section or subsection) whose key the code picks at run time. */
export interface TableRead {
  file: string;
  line: number;
  /** The table's dotted path, e.g. "orders.status". */
  table: string;
  /** The source line, trimmed. */
  code: string;
}

export interface TextReads {
  /** Dotted paths of the leaves read by name. */
  leaves: Set<string>;
  tables: TableRead[];
}

const ID = "[A-Za-z_$][\\w$]*";

/**
 * Texts are read through `t` (from `useT()` or a `t: Dict` parameter), `currentTexts()`, a local
 * name bound to one of their tables (`const j = t.pos.journal;`) or a parameter typed as a section
 * (`t: Dict["orders"]`). A chain that ends on a table is a table read unless it only binds such a
 * local name, or hands a whole section to a function whose parameter is typed as that section
 * (the callee's reads are scanned in its own file).
 */
export function textReads(dict: Tree, sources: Source[]): TextReads {
  const leaves = new Set<string>();
  const tables: TableRead[] = [];
  const typedSections = new Set<string>();
  const perFile = sources.map((s) => ({ ...s, roots: rootsOf(dict, s.text, typedSections) }));

  for (const { file, text, roots } of perFile) {
    const names = [...roots.keys()].map((r) => r.replace(/[()$]/g, "\\$&")).join("|");
    const chain = new RegExp(`(?<![\\w$.])(${names})((?:\\??\\.${ID})+)`, "g");
    for (const m of text.matchAll(chain)) {
      let node: unknown = dict;
      const path: string[] = [];
      for (const seg of roots.get(m[1])!) {
        node = (node as Tree)[seg];
        path.push(seg);
      }
      let consumed = m[1].length;
      for (const part of m[2].match(new RegExp(`\\??\\.${ID}`, "g"))!) {
        const seg = part.replace(/^\??\./, "");
        if (!isTable(node) || !(seg in node)) break;
        node = node[seg];
        path.push(seg);
        consumed += part.length;
      }
      if (path.length === 0) continue;
      if (!isTable(node)) {
        leaves.add(path.join("."));
        continue;
      }
      if (path.length === roots.get(m[1])!.length && consumed === m[1].length) continue;
      const end = m.index! + consumed;
      const before = text.slice(Math.max(0, m.index! - 80), m.index!);
      const after = text.slice(end).trimStart();
      if (/(?:const|let)\s+[\w$]+\s*=\s*$/.test(before) && after.startsWith(";")) continue;
      if (path.length === 1 && typedSections.has(path[0]) && /^[,)]/.test(after)) continue;
      const line = lineOf(text, m.index!);
      tables.push({ file, line, table: path.join("."), code: text.split("\n")[line - 1].trim() });
    }
  }
  return { leaves, tables };
}

/** The names in one file that stand for the dictionary or one of its tables, with the path they stand for. */
function rootsOf(dict: Tree, text: string, typedSections: Set<string>): Map<string, string[]> {
  const roots = new Map<string, string[]>([
    ["t", []],
    ["currentTexts()", []],
  ]);
  const isTablePath = (path: string[]) => {
    let node: unknown = dict;
    for (const seg of path) node = isTable(node) ? node[seg] : undefined;
    return isTable(node);
  };
  const sectionTypes = new Map<string, string>();
  for (const m of text.matchAll(new RegExp(`type\\s+(${ID})\\s*=\\s*Dict\\["(${ID})"\\]`, "g"))) sectionTypes.set(m[1], m[2]);
  for (const m of text.matchAll(new RegExp(`(${ID})\\s*:\\s*(?:Dict\\["(${ID})"\\]|(${ID}))`, "g"))) {
    const section = m[2] ?? sectionTypes.get(m[3] ?? "");
    if (section && isTablePath([section])) {
      roots.set(m[1], [section]);
      typedSections.add(section);
    }
  }
  // A name bound to a table, uncast: `const j = t.pos.journal;` (possibly through another such name).
  for (const m of text.matchAll(new RegExp(`(?:const|let)\\s+(${ID})\\s*=\\s*(${ID}|currentTexts\\(\\))((?:\\.${ID})+)\\s*;`, "g"))) {
    const base = roots.get(m[2]);
    const path = base && [...base, ...m[3].slice(1).split(".")];
    if (path && isTablePath(path)) roots.set(m[1], path);
  }
  return roots;
}
